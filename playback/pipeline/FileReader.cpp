#include "pipeline/FileReader.h"

#include <cerrno>
#include <unistd.h>

namespace tunaro {

FileReader::FileReader(ByteRing& ring, EventPoster& events) : m_ring(ring), m_events(events) {}

FileReader::~FileReader() { stop(); }

void FileReader::start(int fd, StageControl* consumer)
{
    m_fd = fd;
    m_consumer = consumer;
    m_thread = std::jthread([this] { run(); });
}

void FileReader::stop()
{
    m_control.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FileReader::run()
{
    try {
        runLoop();
    } catch (...) {
        m_events.post(PlayerEvent::FileFailed);
    }
    // Whatever ended the reading, the decoder must not wait for bytes that will not come.
    m_ring.setEndOfFile();
    if (m_consumer)
        m_consumer->wake();
}

void FileReader::runLoop()
{
    m_control.waitForWake();
    while (!m_control.stopping()) {
        if (m_ring.endOfFile()) {
            m_control.waitForWake();
            continue;
        }
        if (m_control.paused()) {
            m_control.waitWhilePaused();
            continue;
        }
        const auto room = m_ring.reserve(kPiece);
        if (room[0].empty()) {
            m_control.waitForWake();
            continue;
        }

        std::size_t total = 0;
        bool ended = false;
        for (const auto& piece : room) {
            std::size_t done = 0;
            while (done < piece.size()) {
                const ssize_t count = ::read(m_fd, piece.data() + done, piece.size() - done);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0) {
                    m_events.post(PlayerEvent::FileFailed);
                    ended = true;
                    break;
                }
                if (count == 0) {
                    ended = true;
                    break;
                }
                done += static_cast<std::size_t>(count);
            }
            total += done;
            if (ended)
                break;
        }
        m_ring.commit(total);
        if (ended || total < kPiece)
            m_ring.setEndOfFile();
        if (m_consumer)
            m_consumer->wake();
    }
}

} // namespace tunaro
