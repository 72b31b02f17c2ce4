#include "service/Retirer.h"

#include <system_error>
#include <utility>

namespace tunaro {

Retirer::~Retirer()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Retirer::hand(std::shared_ptr<void> object)
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread(&Retirer::run, this);
            } catch (const std::system_error&) {
                // No thread to hand it to: freed here, outside the lock, below.
            }
        }
        if (m_thread.joinable()) {
            m_queue.push_back(std::move(object));
            object = nullptr;
        }
    }
    m_changed.notify_all();
    object.reset();
}

void Retirer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return; // stopping, and everything handed over is freed
        std::shared_ptr<void> object = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        object.reset();
        lock.lock();
    }
}

} // namespace tunaro
