#include "pipeline/FilePipeline.h"

#include "mpeg/LeadingTag.h"
#include "mpeg/Mpg123Decoder.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunaro {

FilePipeline::FilePipeline(PipelineOwner& owner, AudioDeviceFactory makeDevice)
    : m_events(owner), m_reader(m_bytes, m_events),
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
    m_fd.reset();
    m_pcm.fail();
    m_output.control().wake();
    m_events.post(PlayerEvent::FileFailed);
    return code == 0 ? -1 : code;
}

int FilePipeline::OpenFile(const std::string& name)
{
    if (m_fd.valid())
        return EBUSY; // one file per pipeline
    m_name = name;

    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; only regular files are read.
    m_fd.reset(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_fd.valid())
        return fail(errno);
    struct stat info {};
    if (::fstat(m_fd.get(), &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);
    const int flags = ::fcntl(m_fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);

    std::array<std::byte, LeadingTag::kHeaderLength> head{};
    const ssize_t headLength = ::pread(m_fd.get(), head.data(), head.size(), 0);
    if (headLength < 0)
        return fail(errno);
    const std::uint64_t audioStart =
        LeadingTag::audioOffset(std::span<const std::byte>(head.data(), static_cast<std::size_t>(headLength)));
    if (::lseek(m_fd.get(), static_cast<off_t>(audioStart), SEEK_SET) < 0)
        return fail(errno);

    try {
        m_reader.start(m_fd.get(), &m_decoder.control());
        m_decoder.start(m_reader.control(), &m_output.control());
    } catch (...) {
        // A thread that could not be made: the reader, if it runs, is stopped with the pipeline.
        m_pcm.fail();
        m_output.control().wake();
        m_events.post(PlayerEvent::FileFailed);
        return EAGAIN;
    }
    return 0;
}

void FilePipeline::Start() { m_output.start(); }

void FilePipeline::Pause() { m_output.pause(); }

} // namespace tunaro
