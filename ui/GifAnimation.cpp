/*
 * Runs the frame loop of an animation on its own stop-aware thread, with time read through a
 * replaceable clock. run() alternates the composer's advance(), the sink and a sliced sleep until
 * it is stopped, the data ends or an exception ends it.
 */
#include "GifAnimation.h"

#include <algorithm>

namespace tunaro {

namespace {

class SystemClock final : public AnimationClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

AnimationClock& AnimationClock::system()
{
    // Function-local static: one clock for the whole process, built on first use.
    static SystemClock clock;
    return clock;
}

GifAnimation::GifAnimation(std::unique_ptr<GifComposer> composer, FrameSink sink,
                           AnimationClock& clock)
    : m_composer(std::move(composer)), m_sink(std::move(sink)), m_clock(clock)
{
}

GifAnimation::~GifAnimation()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void GifAnimation::start()
{
    // The thread is started once, and never without a composer, since run() dereferences it.
    if (!m_thread.joinable() && m_composer)
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void GifAnimation::run(std::stop_token stop)
{
    try {
        while (!stop.stop_requested()) {
            const AnimationClock::TimePoint begun = m_clock.now();
            // No delay means the data yields no further frame, which ends the loop and marks the
            // animation finished.
            const std::optional<int> delayMs = m_composer->advance(stop);
            if (!delayMs)
                break;
            m_sink(m_composer->canvas());
            // The delay counts from before decoding. With a 100 ms delay and 30 ms spent drawing,
            // the wait is about 70 ms.
            const AnimationClock::TimePoint due = begun + std::chrono::milliseconds(*delayMs);
            for (;;) {
                // Returning here skips m_finished, so a stopped animation never reports that it
                // finished by itself.
                if (stop.stop_requested())
                    return;
                const AnimationClock::TimePoint now = m_clock.now();
                if (now >= due)
                    break;
                // Sleeps are capped at kStopCheck, so a stop request is noticed within about 10
                // ms.
                m_clock.sleepFor(std::min<AnimationClock::Duration>(kStopCheck, due - now));
            }
        }
    } catch (...) {
        // Out of memory while drawing: the picture just stops moving.
    }
    m_finished = true;
}

} // namespace tunaro
