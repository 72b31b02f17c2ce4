#pragma once

#include "pipeline/EventPoster.h"
#include "pipeline/StageControl.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tunaro {

// The thread of one pipeline stage and the life cycle the three stages share: the body runs on
// it; an exception escaping the body posts FileFailed and runs the failure step; however the
// body ended, the end step runs (it wakes the consumer, so nothing waits for a stage that is
// gone). stop() raises the stop signal and joins.
// stopWithin() is for the reading stage, which may sit in a read that never returns: past its
// bound it leaves behind a thread inside a call marked by beginCall()/endCall(), which keeps
// what it holds (the body's captures, the shared Context), touches nothing of its owner once the
// call returns, posts nothing and runs neither step.
// start, stop and stopWithin come from the owning stage's side; the Context is used by the
// stage's own thread. Lock order: a Context's mutex before its StageControl's.
class StageThread {
public:
    // What the thread and its owner share, kept alive by both; the body's view of its stage.
    class Context {
    public:
        explicit Context(bool startPaused) : m_control(startPaused) {}

        StageControl& control() { return m_control; }
        // False, and no call made, when the stage is stopping.
        bool beginCall();
        // False when the stage was left behind during the call: the body must then return at
        // once, touching nothing but what it holds itself.
        bool endCall();

    private:
        friend class StageThread;

        StageControl m_control;
        std::mutex m_mutex;
        std::condition_variable m_ended; // raised once the body and its steps have run
        bool m_bodyReturned = false;     // [thread]
        bool m_inCall = false;           // [thread]
        bool m_leftBehind = false;       // [owner], only while m_inCall
    };
    using Body = std::function<void(Context&)>;

    explicit StageThread(EventPoster& events, bool startPaused = false);
    ~StageThread(); // stop()
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;

    // onFailure and onEnd may be empty. The body is freed with the thread.
    void start(Body body, std::function<void()> onFailure, std::function<void()> onEnd);
    void stop();
    // stop(), but a thread still inside a system call after bound is left behind: true when
    // it was, false when it ended and was joined (or never ran).
    bool stopWithin(std::chrono::milliseconds bound);

    StageControl& control() { return m_context->control(); }

private:
    static void run(std::shared_ptr<Context> context, EventPoster* events, Body body,
                    std::function<void()> onFailure, std::function<void()> onEnd);

    EventPoster& m_events;
    std::shared_ptr<Context> m_context;
    std::thread m_thread; // joined, or detached when left behind, before this object goes
};

} // namespace tunaro
