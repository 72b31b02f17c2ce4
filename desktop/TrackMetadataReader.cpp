#include "desktop/TrackMetadataReader.h"

#include <QMetaObject>
#include <QObject>

namespace tunaro {

TrackMetadataReader::TrackMetadataReader(QObject& context, Done done)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = &context;
    m_shared->done = std::move(done);
    m_thread = std::thread([shared = m_shared] { run(shared); });
}

TrackMetadataReader::~TrackMetadataReader()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->context = nullptr; // nothing is delivered from here on
    m_shared->changed.notify_all();
    const bool ended = m_shared->changed.wait_for(lock, kStuckReadWait, [this] { return m_shared->ended; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach(); // inside a read that has not returned; see the class comment
}

void TrackMetadataReader::request(const std::string& path)
{
    std::scoped_lock lock(m_shared->mutex);
    m_shared->pending = path;
    m_shared->changed.notify_all();
}

void TrackMetadataReader::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->pending; });
        if (shared->stopping)
            break;
        const std::string path = std::move(*shared->pending);
        shared->pending.reset();
        lock.unlock();
        const TrackMetadata metadata = trackMetadata(path); // may block for good
        lock.lock();
        // Posting under the lock: the destructor clears the context under it before the
        // context goes away, so the post never reaches a destroyed object.
        if (!shared->stopping && shared->context) {
            QMetaObject::invokeMethod(
                shared->context, [done = shared->done, path, metadata] { done(path, metadata); },
                Qt::QueuedConnection);
        }
    }
    shared->ended = true;
    shared->changed.notify_all();
}

} // namespace tunaro
