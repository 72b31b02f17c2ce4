/*
 * Wires one file's reader, decoder and output stages around a shared byte ring and PCM buffer, and
 * steers them together: RequestStop stops all three controls once and records when, Start and
 * Pause move them in step, and the destructor stops each stage, giving the reader until
 * kStuckReadWait past the stop request.
 */
#include "pipeline/FilePipeline.h"

#include "mpeg/Mpg123Decoder.h"
#include "pipeline/DescriptorFileSource.h"

#include <cerrno>
#include <functional>

namespace tunaro {

FilePipeline::FilePipeline(PipelineOwner& owner, AudioDeviceFactory makeDevice, FileSourceOpener openSource)
    : m_events(owner), m_openSource(std::move(openSource)), m_reader(m_bytes, m_events),
      m_decoder(m_bytes, m_pcm, std::make_unique<Mpg123Decoder>(), m_events),
      m_output(m_pcm, m_decoder.control(), std::move(makeDevice), m_events)
{
}

FilePipeline::~FilePipeline()
{
    // RequestStop sets m_stopRequestedAt, which the reader's deadline below dereferences.
    RequestStop();
    m_output.stop();
    m_decoder.stop();
    m_reader.stopBy(*m_stopRequestedAt + FileReader::kStuckReadWait);
}

void FilePipeline::RequestStop()
{
    if (m_stopRequestedAt)
        return;
    m_stopRequestedAt = std::chrono::steady_clock::now();
    m_output.control().stop();
    m_decoder.control().stop();
    m_reader.control().stop();
}

int FilePipeline::fail(int code)
{
    m_pcm.fail();
    m_output.control().wake();
    m_events.post(PlayerEvent::FileFailed);
    // A code of 0 becomes -1, so the caller always sees a failure.
    return code == 0 ? -1 : code;
}

int FilePipeline::OpenFile(const std::string& name)
{
    // Falls back to DescriptorFileSource::open when no opener was given.
    FileSourceOpener open = m_openSource ? m_openSource : FileSourceOpener(&DescriptorFileSource::open);
    return startReading([&] { m_reader.start(std::move(open), name, &m_decoder.control()); });
}

int FilePipeline::OpenSource(std::unique_ptr<FileSource> source)
{
    return startReading([&] { m_reader.start(std::move(source), &m_decoder.control()); });
}

int FilePipeline::startReading(const std::function<void()>& startReader)
{
    if (m_opened)
        return EBUSY; // one file per pipeline
    m_opened = true;
    try {
        startReader();
        m_decoder.start(m_reader.control(), &m_output.control());
    } catch (...) {
        // A thread that could not be made: the reader, if it runs, is stopped with the pipeline.
        return fail(EAGAIN);
    }
    return 0;
}

void FilePipeline::Start()
{
    m_reader.control().resume();
    m_decoder.control().resume();
    m_output.start();
}

void FilePipeline::Pause()
{
    m_output.pause();
    m_decoder.control().pause();
    m_reader.control().pause();
}

} // namespace tunaro
