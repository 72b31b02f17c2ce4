#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tunaro {

// A stop request that comes by itself once a time limit has passed, to bound a wait that only a
// stop request ends (AudioDevice::waitUntilIdle) so that a hang fails a test instead of
// blocking it. The timer thread is joined when the object goes, early or not.
class StopAfter {
public:
    explicit StopAfter(std::chrono::milliseconds limit)
        : m_timer([this, limit](std::stop_token done) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              never.wait_for(lock, done, limit, [] { return false; });
              if (!done.stop_requested())
                  m_source.request_stop();
          })
    {
    }

    std::stop_token token() const { return m_source.get_token(); }
    bool expired() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
    std::jthread m_timer; // last: joined before the source goes
};

} // namespace tunaro
