#include "ui/FileSystemWorker.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

namespace tunaro {

bool isFolder(const QString& name)
{
    struct stat status {};
    return ::stat(QFile::encodeName(name).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileSystemWorker::FileSystemWorker(QObject& context, Order order)
    : m_context(context), m_order(order), m_current(start(std::nullopt))
{
}

FileSystemWorker::~FileSystemWorker()
{
    m_retired.push_back(std::move(m_current));
    for (Thread& t : m_retired)
        stop(*t.shared);
    const auto deadline = std::chrono::steady_clock::now() + kStuckCallWait;
    for (Thread& t : m_retired) {
        std::unique_lock lock(t.shared->mutex);
        const bool ended = t.shared->changed.wait_until(lock, deadline, [&t] { return t.shared->ended; });
        lock.unlock();
        if (ended)
            t.thread.join();
        else
            t.thread.detach(); // inside a call that has not returned; see the class comment
    }
}

void FileSystemWorker::request(Call call)
{
    joinEnded();
    {
        std::scoped_lock lock(m_current.shared->mutex);
        if (!m_current.shared->running || m_order == Order::InOrder) {
            m_current.shared->pending = std::move(call);
            m_current.shared->changed.notify_all();
            return;
        }
    }
    Thread next;
    try {
        next = start(std::move(call));
    } catch (const std::system_error&) {
        // No thread to be had: the busy one takes the call once its own returns.
        std::scoped_lock lock(m_current.shared->mutex);
        m_current.shared->pending = std::move(call);
        return;
    }
    stop(*m_current.shared);
    m_retired.push_back(std::move(m_current));
    m_current = std::move(next);
}

FileSystemWorker::Thread FileSystemWorker::start(std::optional<Call> pending)
{
    auto shared = std::make_shared<Shared>();
    shared->pending = std::move(pending);
    shared->context = &m_context;
    std::thread thread([shared] { run(shared); });
    return {std::move(shared), std::move(thread)};
}

void FileSystemWorker::stop(Shared& shared)
{
    std::scoped_lock lock(shared.mutex);
    shared.stopping = true;
    shared.context = nullptr; // nothing is delivered from here on
    shared.changed.notify_all();
}

void FileSystemWorker::joinEnded()
{
    const auto ended = [](Thread& t) {
        std::scoped_lock lock(t.shared->mutex);
        return t.shared->ended;
    };
    const auto firstRunning = std::partition(m_retired.begin(), m_retired.end(), ended);
    for (auto it = m_retired.begin(); it != firstRunning; ++it)
        it->thread.join();
    m_retired.erase(m_retired.begin(), firstRunning);
}

void FileSystemWorker::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->pending; });
        if (shared->stopping)
            break;
        const Call call = std::move(*shared->pending);
        shared->pending.reset();
        shared->running = true;
        lock.unlock();
        Delivery delivery;
        try {
            delivery = call(); // may block for good
        } catch (...) {
            // Nothing may escape a thread; the user goes on without the result.
        }
        lock.lock();
        shared->running = false;
        // Posted under the lock: the worker clears the context under it before the context
        // goes away, so the post never reaches a destroyed object.
        if (delivery && !shared->stopping && shared->context)
            QMetaObject::invokeMethod(shared->context, std::move(delivery), Qt::QueuedConnection);
    }
    shared->ended = true;
    shared->changed.notify_all();
}

} // namespace tunaro
