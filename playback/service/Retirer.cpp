#include "service/Retirer.h"

#include <system_error>
#include <utility>

namespace tunaro {

Retirer::Retirer()
{
    try {
        m_thread = std::thread(&Retirer::run, this);
    } catch (const std::system_error&) {
        // No thread: retire() frees what it is given itself.
    }
}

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
    if (!m_thread.joinable()) {
        object.reset(); // no thread to hand it to
        return;
    }
    {
        std::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(object));
    }
    m_changed.notify_all();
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
