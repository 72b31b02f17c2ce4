#pragma once

#include "picture/GifComposer.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tunaro {

// Time as the animation sees it; tests replace it to run frames without waiting.
class AnimationClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~AnimationClock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleepFor(Duration duration) = 0;
    // Returns at due or as soon as a stop is requested, whichever comes first. This one sleeps
    // in steps of at most kStopCheck and looks at the request between them; the system clock
    // sleeps once, and the request itself ends the sleep.
    virtual void sleepUntil(TimePoint due, std::stop_token stop);

    static constexpr std::chrono::milliseconds kStopCheck{10};

    // The steady clock and a real sleep.
    static AnimationClock& system();
};

// Plays a GIF on a thread of its own: each frame's delay counts from the start of its decoding,
// and the canvas goes to the frame sink once drawn. A stop request ends every wait.
//
// While hidden (setShown(false)) nothing is decoded. Shown again, it brings the canvas to the
// frame due by then, as if it had gone on all along. Every pass after the first leaves the
// canvas as the pass before it did, so passes wholly over are stepped over without decoding.
//
// Threads: start() and the destructor on the owner's thread, setShown() on any; the sink is
// called on the animation thread, which alone uses the composer once started. The destructor
// stops and joins the thread before anything is freed.
class GifAnimation {
public:
    // Gets the canvas after every frame shown, on the animation thread.
    using FrameSink = std::function<void(const QImage& canvas)>;
    static constexpr std::chrono::milliseconds kStopCheck = AnimationClock::kStopCheck;

    GifAnimation(std::unique_ptr<GifComposer> composer, FrameSink sink,
                 AnimationClock& clock = AnimationClock::system());
    ~GifAnimation();

    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Starts the thread; later calls do nothing.
    void start();
    bool isStarted() const { return m_thread.joinable(); }
    // True once the thread has ended by itself (the data yields no frame any more).
    bool hasFinished() const { return m_finished.load(); }

    // Whether anyone can see the frames; shown from the start. True when the thread was asleep
    // for being hidden: it now brings the canvas up to date and hands it to the sink at once.
    bool setShown(bool shown);
    // Whether the thread is asleep for being hidden (the frame shown last is over), any thread.
    bool isParked() const;

private:
    using Ms = std::chrono::milliseconds;

    void run(std::stop_token stop);
    // Sleeps while hidden; true once shown (false when stopping).
    bool waitUntilShown(const std::stop_token& stop);
    // Draws the next frame; keeps count of passes and learns how long a later pass lasts.
    std::optional<int> advance(const std::stop_token& stop);
    // Brings the composer from the frame begun at `begun` up to the one the animation shows at
    // `now`; gives that frame's start and delay (nothing when stopping or no frame comes).
    std::optional<std::pair<AnimationClock::TimePoint, int>>
    catchUp(AnimationClock::TimePoint begun, int delayMs, AnimationClock::TimePoint now,
            const std::stop_token& stop);

    std::unique_ptr<GifComposer> m_composer; // the animation thread's alone once started
    FrameSink m_sink;
    AnimationClock& m_clock;
    // Pass bookkeeping, animation thread only.
    int m_pass = 0;             // passes begun; 1 during the first
    Ms m_passSoFar{0};          // delays of the current pass's frames so far
    Ms m_laterPass{0};          // length of a pass after the first, once one has been seen

    // Never held while the sink runs, nor together with any other lock.
    mutable std::mutex m_shownMutex;
    std::condition_variable_any m_shownChanged;
    bool m_shown = true;                 // [m_shownMutex]
    bool m_parked = false;               // [m_shownMutex] the thread sleeps for being hidden
    std::atomic<bool> m_finished{false}; // written by the animation thread
    std::jthread m_thread;               // last: joined before the members above are freed
};

} // namespace tunaro
