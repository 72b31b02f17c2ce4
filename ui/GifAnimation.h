#pragma once

#include "GifComposer.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

    // The steady clock and a real sleep.
    static AnimationClock& system();
};

// Plays a GIF on a thread of its own: for each frame it notes the time, has the composer draw
// the frame, hands the canvas to the frame sink and waits until the frame's delay has passed
// since the noted time, so decoding is part of the delay. While waiting it looks at the stop
// request at least every 10 ms.
//
// Threads: start() and the destructor on the owner's thread; the sink is called on the
// animation thread, which alone uses the composer once started. The destructor asks the thread
// to stop and joins it before anything is freed.
class GifAnimation {
public:
    // Gets the canvas after every frame, on the animation thread.
    using FrameSink = std::function<void(const QImage& canvas)>;
    static constexpr std::chrono::milliseconds kStopCheck{10};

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

private:
    void run(std::stop_token stop);

    std::unique_ptr<GifComposer> m_composer; // the animation thread's alone once started
    FrameSink m_sink;
    AnimationClock& m_clock;
    std::atomic<bool> m_finished{false}; // written by the animation thread
    std::jthread m_thread;               // last: joined before the members above are freed
};

} // namespace tunaro
