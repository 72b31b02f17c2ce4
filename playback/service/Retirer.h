#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tunaro {

// Frees, on a thread of its own, what its owner's side hands over: pipelines and players whose
// teardown may wait (joining their threads, up to FileReader::kStuckReadWait for a read stuck on
// a dead mount), so that the user-interface thread, which hands them over, never waits.
// Objects are freed one at a time in the order they were handed over: a pipeline handed over
// before its player is gone before that player, whose events it may post until then.
// Threads: retire() from any thread, the retiring thread included; the destructor from the
// owner's. The thread starts with the object; when it cannot be made, retire() frees the object
// itself. Lock: m_mutex alone, never held while an object is freed.
class Retirer {
public:
    Retirer();
    // Frees everything handed over, then joins: at most the longest teardown handed over (a
    // stuck read is waited for kStuckReadWait from its pipeline's stop request at most).
    ~Retirer();
    Retirer(const Retirer&) = delete;
    Retirer& operator=(const Retirer&) = delete;

    template <typename T>
    void retire(std::unique_ptr<T> object)
    {
        if (object)
            hand(std::shared_ptr<void>(std::move(object)));
    }

private:
    void hand(std::shared_ptr<void> object);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;       // an object handed over, or the owner stopping
    std::deque<std::shared_ptr<void>> m_queue; // under m_mutex
    bool m_stopping = false;                   // under m_mutex

    std::thread m_thread; // last: joined before the state above goes away
};

} // namespace tunaro
