/*
 * Runs handed-over cookies in order on one worker thread, using running totals as tickets. hand()
 * appends cookies and returns the new total handed. The worker runs each batch unlocked, then adds
 * the batch size to the delivered total. waitDelivered() blocks until that total reaches a given
 * ticket.
 */
#include "device/CompletionThread.h"

#include <utility>

namespace tunaro {

void CompletionThread::start(AudioDevice::BufferDone onDone)
{
    stop();
    {
        std::scoped_lock lock(m_mutex);
        m_waiting.clear();
        // Cookies that stop() dropped count as delivered. With 5 handed and 3 delivered, delivered
        // becomes 5, so idle() holds and no earlier ticket waits forever.
        m_delivered = m_handed;
    }
    m_onDone = std::move(onDone);
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void CompletionThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_thread.join();
}

std::uint64_t CompletionThread::hand(const std::vector<std::uint64_t>& cookies)
{
    std::scoped_lock lock(m_mutex);
    m_waiting.insert(m_waiting.end(), cookies.begin(), cookies.end());
    m_handed += cookies.size();
    if (!cookies.empty())
        m_changed.notify_all();
    return m_handed;
}

std::uint64_t CompletionThread::handed() const
{
    std::scoped_lock lock(m_mutex);
    return m_handed;
}

bool CompletionThread::idle() const
{
    std::scoped_lock lock(m_mutex);
    return m_delivered == m_handed;
}

bool CompletionThread::waitDelivered(std::uint64_t ticket, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait(lock, stop, [&] { return m_delivered >= ticket; });
}

void CompletionThread::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (m_changed.wait(lock, stop, [this] { return !m_waiting.empty(); })) {
        std::vector<std::uint64_t> batch;
        batch.swap(m_waiting);
        // Unlocked while completions run, so hand() and waiters are not held up by them.
        lock.unlock();
        if (m_onDone) {
            for (const std::uint64_t cookie : batch)
                m_onDone(cookie);
        }
        lock.lock();
        m_delivered += batch.size();
        m_changed.notify_all();
    }
}

} // namespace tunaro
