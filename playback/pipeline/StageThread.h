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
// stopBy() is for the reading stage, which may sit in a read that never returns: past its
// deadline it leaves behind a thread inside a call marked by a Context::Call, which keeps what
// it holds (the body's captures, the shared Context), touches nothing of its owner once the
// call returns, posts nothing and runs neither step.
// start, stop and stopBy come from the owning stage's side; the Context is used by the stage's
// own thread. Lock order: a Context's mutex before its StageControl's.
class StageThread {
public:
    // What the thread and its owner share, kept alive by both; the body's view of its stage.
    class Context {
    public:
        explicit Context(bool startPaused) : m_control(startPaused) {}

        StageControl& control() { return m_control; }

        // One system call that may not return (an open, a read): marks the thread as inside it
        // from construction to end() or destruction, so an exception cannot leave the mark set.
        class Call {
        public:
            // Begins the call unless the stage is stopping (then begun() is false: make no call).
            explicit Call(Context& context) : m_context(context), m_begun(context.beginCall()) {}
            ~Call()
            {
                if (m_begun)
                    m_context.endCall();
            }
            Call(const Call&) = delete;
            Call& operator=(const Call&) = delete;

            bool begun() const { return m_begun; }
            // Ends the call: false when the stage was left behind meanwhile, and the body must
            // then return at once, touching nothing but what it holds itself.
            bool end()
            {
                m_begun = false;
                return m_context.endCall();
            }

        private:
            Context& m_context;
            bool m_begun;
        };

    private:
        friend class StageThread;

        bool beginCall();
        bool endCall();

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
    // stop(), but a thread still inside a system call at deadline is left behind: true when
    // it was, false when it ended and was joined (or never ran).
    bool stopBy(std::chrono::steady_clock::time_point deadline);

    StageControl& control() { return m_context->control(); }

private:
    static void run(std::shared_ptr<Context> context, EventPoster* events, Body body,
                    std::function<void()> onFailure, std::function<void()> onEnd);

    EventPoster& m_events;
    std::shared_ptr<Context> m_context;
    std::thread m_thread; // joined, or detached when left behind, before this object goes
};

} // namespace tunaro
