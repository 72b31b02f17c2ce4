/*
 * Serves a file's bytes from memory, with a Controller that tests share with the sources it makes.
 * One mutex and one condition variable in the Controller guard its settings and counters and wake
 * waiting reads, opens and tests alike. Each source keeps its own position, and every read clips
 * it to the block and fail offsets.
 */
#include "testing/BlockingFileSource.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tunaro {

void BlockingFileSource::Controller::blockAt(std::size_t offset)
{
    std::scoped_lock lock(m_mutex);
    m_blockAt = offset;
}

void BlockingFileSource::Controller::failAt(std::size_t offset, int error)
{
    std::scoped_lock lock(m_mutex);
    m_failAt = offset;
    m_error = error;
}

void BlockingFileSource::Controller::blockOpens()
{
    std::scoped_lock lock(m_mutex);
    m_blockOpens = true;
}

void BlockingFileSource::Controller::release()
{
    std::scoped_lock lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

bool BlockingFileSource::Controller::waitUntilBlocked(std::chrono::milliseconds timeout, int calls)
{
    std::unique_lock lock(m_mutex);
    // Returns false on timeout; m_blocked counts the reads and opens waiting at this moment.
    return m_changed.wait_for(lock, timeout, [this, calls] { return m_blocked >= calls; });
}

bool BlockingFileSource::Controller::waitUntilFreed(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_live == 0; });
}

int BlockingFileSource::Controller::liveSources() const
{
    std::scoped_lock lock(m_mutex);
    return m_live;
}

std::size_t BlockingFileSource::Controller::bytesRead() const
{
    std::scoped_lock lock(m_mutex);
    return m_bytesRead;
}

std::unique_ptr<FileSource> BlockingFileSource::Controller::make()
{
    return std::make_unique<BlockingFileSource>(shared_from_this());
}

FileSourceOpener BlockingFileSource::Controller::opener()
{
    // The lambda holds a shared_ptr, so the controller lives as long as the opener. After
    // release() no open blocks.
    return [self = shared_from_this()](const std::string&) -> OpenedSource {
        {
            std::unique_lock lock(self->m_mutex);
            if (self->m_blockOpens && !self->m_released) {
                ++self->m_blocked;
                self->m_changed.notify_all();
                self->m_changed.wait(lock, [&self] { return self->m_released; });
                --self->m_blocked;
            }
        }
        return {self->make(), 0};
    };
}

BlockingFileSource::BlockingFileSource(std::shared_ptr<Controller> controller)
    : m_controller(std::move(controller)), m_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC))
{
    std::scoped_lock lock(m_controller->m_mutex);
    ++m_controller->m_live;
}

BlockingFileSource::~BlockingFileSource()
{
    // The descriptor is closed before m_live drops, so a test woken by waitUntilFreed already has
    // it back.
    m_fd.reset(); // counted as gone below only once the descriptor is
    std::scoped_lock lock(m_controller->m_mutex);
    --m_controller->m_live;
    m_controller->m_changed.notify_all();
}

ssize_t BlockingFileSource::read(std::span<std::byte> buffer)
{
    Controller& c = *m_controller;
    std::unique_lock lock(c.m_mutex);
    std::size_t limit = c.m_bytes.size();
    // With 1000 bytes, blockAt 400 and a 512-byte buffer, a read at 0 returns 400. The next read,
    // at 400, blocks; after release the limit is 1000 and it returns 512.
    if (c.m_blockAt && !c.m_released) {
        if (m_position >= *c.m_blockAt) {
            ++c.m_blocked;
            c.m_changed.notify_all();
            c.m_changed.wait(lock, [&c] { return c.m_released; });
            --c.m_blocked;
        } else {
            limit = std::min(limit, *c.m_blockAt);
        }
    }
    // A fail offset holds even after release(): error 5 is returned as -5.
    if (c.m_failAt) {
        if (m_position >= *c.m_failAt)
            return -c.m_error;
        limit = std::min(limit, *c.m_failAt);
    }
    // The inner min keeps count at 0, rather than wrapping, when a seek put the position past the
    // limit.
    const std::size_t count = std::min(buffer.size(), limit - std::min(limit, m_position));
    if (count > 0)
        std::memcpy(buffer.data(), c.m_bytes.data() + m_position, count);
    m_position += count;
    c.m_bytesRead += count;
    return static_cast<ssize_t>(count);
}

int BlockingFileSource::seek(std::uint64_t offset)
{
    // Any offset is accepted; reads from beyond the data return 0.
    m_position = static_cast<std::size_t>(offset);
    return 0;
}

} // namespace tunaro
