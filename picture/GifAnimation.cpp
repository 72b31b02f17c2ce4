/*
 * Plays a GifComposer's frames on a thread of its own, handing each canvas to the sink and
 * sleeping for the frame's delay on an AnimationClock. start() launches the thread once, and the
 * destructor stops and joins it. setShown() and run() share m_shown and m_parked under
 * m_shownMutex. While hidden, the thread parks; when shown again, catchUp() skips to the frame due
 * at that moment. The pass-length fields are touched only by the thread.
 */
#include "picture/GifAnimation.h"

#include <pthread.h>

#include <algorithm>

namespace tunaro {

namespace {

class SystemClock final : public AnimationClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
    void sleepUntil(TimePoint due, std::stop_token stop) override
    {
        // One sleep per frame, which the stop request itself ends.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate never holds, so the wait ends only at the due time or on a stop request.
        never.wait_until(lock, stop, due, [] { return false; });
    }
};

} // namespace

// The default polls in steps of at most kStopCheck, so a stop request is noticed within one step.
void AnimationClock::sleepUntil(TimePoint due, std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested())
            return;
        const TimePoint at = now();
        if (at >= due)
            return;
        sleepFor(std::min<Duration>(kStopCheck, due - at));
    }
}

AnimationClock& AnimationClock::system()
{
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
    // Once a thread exists, later calls do nothing, even after it has finished. With no composer,
    // no thread starts.
    if (!m_thread.joinable() && m_composer) {
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        // A name to tell the thread by in /proc when measuring.
        pthread_setname_np(m_thread.native_handle(), "gif-animation");
    }
}

bool GifAnimation::setShown(bool shown)
{
    bool parked = false;
    {
        std::scoped_lock lock(m_shownMutex);
        m_shown = shown;
        // True only when the thread was parked waiting and is now being woken to go on.
        parked = m_parked && shown;
    }
    m_shownChanged.notify_all();
    return parked;
}

bool GifAnimation::isParked() const
{
    std::scoped_lock lock(m_shownMutex);
    return m_parked;
}

bool GifAnimation::waitUntilShown(const std::stop_token& stop)
{
    std::unique_lock lock(m_shownMutex);
    m_parked = true;
    // The stoppable wait returns the predicate's value, so this is false when stopped while still
    // hidden.
    const bool shown = m_shownChanged.wait(lock, stop, [this] { return m_shown; });
    m_parked = false;
    return shown;
}

std::optional<int> GifAnimation::advance(const std::stop_token& stop)
{
    const std::optional<int> delayMs = m_composer->advance(stop);
    if (!delayMs)
        return std::nullopt;
    // A frameInPass of 1 opens a new pass. Once m_pass is 2 or more, the total delay of the pass
    // just ended becomes m_laterPass.
    if (m_composer->frameInPass() == 1) {
        if (m_pass >= 2)
            m_laterPass = m_passSoFar;
        ++m_pass;
        m_passSoFar = Ms(0);
    }
    m_passSoFar += Ms(*delayMs);
    return delayMs;
}

std::optional<std::pair<AnimationClock::TimePoint, int>>
GifAnimation::catchUp(AnimationClock::TimePoint begun, int delayMs, AnimationClock::TimePoint now,
                      const std::stop_token& stop)
{
    for (;;) {
        AnimationClock::TimePoint next = begun + Ms(delayMs);
        // From a frame of a later pass on, one pass later the same frame leaves the same
        // canvas: the passes that are wholly over need no decoding.
        if (m_pass >= 2 && m_laterPass > Ms(0) && now - next >= m_laterPass)
            next += ((now - next) / m_laterPass) * m_laterPass;
        const std::optional<int> nextDelay = advance(stop);
        if (!nextDelay)
            return std::nullopt;
        begun = next;
        delayMs = *nextDelay;
        // Frames that already ended before now are decoded and passed over. The first frame still
        // running is returned with its start time.
        if (begun + Ms(delayMs) > now)
            return std::pair{begun, delayMs};
    }
}

void GifAnimation::run(std::stop_token stop)
{
    try {
        // begun is read before the frame is drawn, so drawing time counts against the frame's
        // delay rather than adding to it.
        AnimationClock::TimePoint begun = m_clock.now();
        std::optional<int> delayMs = advance(stop);
        while (delayMs && !stop.stop_requested()) {
            m_sink(m_composer->canvas());
            m_clock.sleepUntil(begun + Ms(*delayMs), stop);
            if (stop.stop_requested())
                return;
            bool shown = true;
            {
                std::scoped_lock lock(m_shownMutex);
                shown = m_shown;
            }
            if (shown) {
                begun = m_clock.now();
                delayMs = advance(stop);
                continue;
            }
            // Hidden: the thread parks until shown again. False means a stop was requested
            // meanwhile.
            if (!waitUntilShown(stop))
                return;
            // Seen again: on from the frame that was due when it was hidden.
            const auto at = catchUp(begun, *delayMs, m_clock.now(), stop);
            // The composer ran out while catching up, so the animation ends as finished.
            if (!at)
                break;
            begun = at->first;
            delayMs = at->second;
        }
    } catch (...) {
        // Out of memory while drawing: the picture just stops moving.
    }
    // m_finished is set only when the frames ran out or drawing threw, never on a stop.
    if (!stop.stop_requested())
        m_finished = true;
}

} // namespace tunaro
