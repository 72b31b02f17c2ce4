#include "desktop/TrackMetadataReader.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <system_error>

namespace tunaro {

TrackMetadataReader::TrackMetadataReader(QObject& context, Done done, Read read)
    : m_context(context), m_done(std::move(done)), m_read(std::move(read)), m_current(startWorker(std::nullopt))
{
}

TrackMetadataReader::~TrackMetadataReader()
{
    m_retired.push_back(std::move(m_current));
    for (Thread& t : m_retired)
        stop(*t.worker);
    const auto deadline = std::chrono::steady_clock::now() + kStuckReadWait;
    for (Thread& t : m_retired) {
        std::unique_lock lock(t.worker->mutex);
        const bool ended = t.worker->changed.wait_until(lock, deadline, [&t] { return t.worker->ended; });
        lock.unlock();
        if (ended)
            t.thread.join();
        else
            t.thread.detach(); // inside a read that has not returned; see the class comment
    }
}

void TrackMetadataReader::request(const std::string& path)
{
    joinEnded();
    {
        std::scoped_lock lock(m_current.worker->mutex);
        if (!m_current.worker->reading) {
            m_current.worker->pending = path;
            m_current.worker->changed.notify_all();
            return;
        }
    }
    // Busy with a read that may never return: the request goes to a thread of its own.
    Thread next;
    try {
        next = startWorker(path);
    } catch (const std::system_error&) {
        // No thread to be had: the busy one takes the request once its read returns.
        std::scoped_lock lock(m_current.worker->mutex);
        m_current.worker->pending = path;
        return;
    }
    stop(*m_current.worker);
    m_retired.push_back(std::move(m_current));
    m_current = std::move(next);
}

TrackMetadataReader::Thread TrackMetadataReader::startWorker(std::optional<std::string> pending)
{
    auto worker = std::make_shared<Worker>();
    worker->pending = std::move(pending);
    worker->context = &m_context;
    worker->done = m_done;
    worker->read = m_read;
    std::thread thread([worker] { run(worker); });
    return {std::move(worker), std::move(thread)};
}

void TrackMetadataReader::stop(Worker& worker)
{
    std::scoped_lock lock(worker.mutex);
    worker.stopping = true;
    worker.context = nullptr; // nothing is delivered from here on
    worker.changed.notify_all();
}

void TrackMetadataReader::joinEnded()
{
    const auto ended = [](Thread& t) {
        std::scoped_lock lock(t.worker->mutex);
        return t.worker->ended;
    };
    const auto firstRunning = std::partition(m_retired.begin(), m_retired.end(), ended);
    for (auto it = m_retired.begin(); it != firstRunning; ++it)
        it->thread.join();
    m_retired.erase(m_retired.begin(), firstRunning);
}

void TrackMetadataReader::run(const std::shared_ptr<Worker>& worker)
{
    std::unique_lock lock(worker->mutex);
    for (;;) {
        worker->changed.wait(lock, [&] { return worker->stopping || worker->pending; });
        if (worker->stopping)
            break;
        const std::string path = std::move(*worker->pending);
        worker->pending.reset();
        worker->reading = true;
        lock.unlock();
        std::optional<TrackMetadata> metadata;
        try {
            metadata = worker->read(path); // may block for good
        } catch (...) {
            // Nothing may escape a thread; the desktop keeps what the name tells.
        }
        lock.lock();
        worker->reading = false;
        // Posting under the lock: the reader clears the context under it before the context
        // goes away, so the post never reaches a destroyed object.
        if (metadata && !worker->stopping && worker->context) {
            QMetaObject::invokeMethod(
                worker->context, [done = worker->done, path, track = *metadata] { done(path, track); },
                Qt::QueuedConnection);
        }
    }
    worker->ended = true;
    worker->changed.notify_all();
}

} // namespace tunaro
