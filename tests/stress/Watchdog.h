#pragma once

// Ends a stress run that hangs: a thread of its own watches the calls the run reports and, when
// one call takes longer than callLimit or nothing has moved on for stallLimit, prints what it
// knows (the header, the recent calls, every thread of the process) and aborts.

#include "ProcessProbe.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tunaro::stress {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    Watchdog(std::string header, Clock::duration callLimit, Clock::duration stallLimit)
        : m_header(std::move(header)), m_callLimit(callLimit), m_stallLimit(stallLimit),
          m_lastProgress(Clock::now()), m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    ~Watchdog()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A call begins; what names it in the report.
    void enter(std::string what)
    {
        std::scoped_lock lock(m_mutex);
        m_recent.push_back(std::move(what));
        if (m_recent.size() > kRecent)
            m_recent.pop_front();
        m_inCall = true;
        m_callStart = Clock::now();
    }

    void leave()
    {
        std::scoped_lock lock(m_mutex);
        m_inCall = false;
        m_lastProgress = Clock::now();
    }

private:
    static constexpr std::size_t kRecent = 16;

    void run(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            // Ends at once on a stop request.
            m_changed.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
            if (stop.stop_requested())
                return;
            const auto now = Clock::now();
            const char* why = nullptr;
            if (m_inCall && now - m_callStart > m_callLimit)
                why = "a call has not returned";
            else if (now - m_lastProgress > m_stallLimit)
                why = "the run has made no progress";
            if (why != nullptr)
                trip(why);
        }
    }

    [[noreturn]] void trip(const char* why)
    {
        std::fprintf(stderr, "\nWATCHDOG: %s\n%s\nrecent calls, oldest first:\n", why, m_header.c_str());
        for (const std::string& call : m_recent)
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::fprintf(stderr, "threads (id name state wait):\n%s", describeThreads().c_str());
        std::fflush(stderr);
        std::abort();
    }

    const std::string m_header;
    const Clock::duration m_callLimit;
    const Clock::duration m_stallLimit;

    std::mutex m_mutex;
    std::condition_variable_any m_changed; // never notified: the waits are the watchdog's clock
    std::deque<std::string> m_recent;      // under m_mutex
    bool m_inCall = false;                 // under m_mutex
    Clock::time_point m_callStart;         // under m_mutex
    Clock::time_point m_lastProgress;      // under m_mutex

    std::jthread m_thread; // last: joined before the state above goes away
};

} // namespace tunaro::stress
