#include "pipeline/FilePipeline.h"

#include "mpeg/Mpg123Decoder.h"
#include "pipeline/DescriptorFileSource.h"

#include <cerrno>

namespace tunaro {

FilePipeline::FilePipeline(PipelineOwner& owner, AudioDeviceFactory makeDevice, FileSourceOpener openSource)
    : m_events(owner), m_openSource(std::move(openSource)), m_reader(m_bytes, m_events),
      m_decoder(m_bytes, m_pcm, std::make_unique<Mpg123Decoder>(), m_events),
      m_output(m_pcm, m_decoder.control(), std::move(makeDevice), m_events)
{
}

FilePipeline::~FilePipeline()
{
    m_output.stop();
    m_decoder.stop();
    m_reader.stop();
}

int FilePipeline::fail(int code)
{
    m_pcm.fail();
    m_output.control().wake();
    m_events.post(PlayerEvent::FileFailed);
    return code == 0 ? -1 : code;
}

int FilePipeline::OpenFile(const std::string& name)
{
    if (m_opened)
        return EBUSY; // one file per pipeline
    OpenedSource opened = m_openSource ? m_openSource(name) : DescriptorFileSource::open(name);
    if (!opened.source)
        return fail(opened.error != 0 ? opened.error : ENOENT);
    return OpenSource(std::move(opened.source));
}

int FilePipeline::OpenSource(std::unique_ptr<FileSource> source)
{
    if (m_opened)
        return EBUSY;
    m_opened = true;
    try {
        // The reader reads the leading tag itself: no read may block the owner's side.
        m_reader.start(std::move(source), &m_decoder.control());
        m_decoder.start(m_reader.control(), &m_output.control());
    } catch (...) {
        // A thread that could not be made: the reader, if it runs, is stopped with the pipeline.
        return fail(EAGAIN);
    }
    return 0;
}

void FilePipeline::Start() { m_output.start(); }

void FilePipeline::Pause() { m_output.pause(); }

} // namespace tunaro
