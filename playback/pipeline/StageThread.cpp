/*
 * Runs a stage body on its own thread. Then, unless the owner has left the thread behind, it
 * reports an escaped exception as FileFailed with the failure step, runs the end step, and marks
 * the shared Context as returned. Owner and thread both hold the Context through a shared pointer,
 * so a detached thread keeps it alive. stopBy waits for that mark until a deadline and detaches
 * only a thread flagged as inside a system call.
 */
#include "pipeline/StageThread.h"

namespace tunaro {

StageThread::StageThread(EventPoster& events, bool startPaused)
    : m_events(events), m_context(std::make_shared<Context>(startPaused))
{
}

StageThread::~StageThread() { stop(); }

void StageThread::start(Body body, std::function<void()> onFailure, std::function<void()> onEnd)
{
    // The thread gets the shared Context and the poster's address, not this object, so a
    // left-behind thread does not reach its owner through it.
    m_thread = std::thread(&StageThread::run, m_context, &m_events, std::move(body), std::move(onFailure),
                           std::move(onEnd));
}

void StageThread::run(std::shared_ptr<Context> context, EventPoster* events, Body body,
                      std::function<void()> onFailure, std::function<void()> onEnd)
{
    bool failed = false;
    try {
        body(*context);
    } catch (...) {
        failed = true;
    }
    {
        // Read under the same mutex under which stopBy sets it, so the check and the detach cannot
        // interleave.
        std::scoped_lock lock(context->m_mutex);
        // Left behind: the owner, and everything the steps use, may be gone already.
        if (context->m_leftBehind)
            return;
    }
    try {
        if (failed) {
            events->post(PlayerEvent::FileFailed);
            if (onFailure)
                onFailure();
        }
        if (onEnd)
            onEnd();
    } catch (...) {
        // Nothing may escape a thread; the steps only raise flags and signals.
    }
    // Set and signalled under the lock that stopBy's wait predicate reads it under.
    std::scoped_lock lock(context->m_mutex);
    context->m_bodyReturned = true;
    context->m_ended.notify_all();
}

void StageThread::stop()
{
    m_context->control().stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool StageThread::stopBy(std::chrono::steady_clock::time_point deadline)
{
    m_context->control().stop();
    if (!m_thread.joinable())
        return false;
    {
        std::unique_lock lock(m_context->m_mutex);
        const bool ended =
            m_context->m_ended.wait_until(lock, deadline, [this] { return m_context->m_bodyReturned; });
        if (!ended && m_context->m_inCall) {
            m_context->m_leftBehind = true;
            m_thread.detach();
            return true;
        }
    }
    // Ended, or busy outside a system call, where it sees the stop request soon.
    m_thread.join();
    return false;
}

bool StageThread::Context::beginCall()
{
    std::scoped_lock lock(m_mutex);
    // The StageControl lock is taken inside this one, keeping the stated lock order; a stopping
    // stage begins no call, so stopBy has nothing new to wait out.
    if (m_control.stopping())
        return false;
    m_inCall = true;
    return true;
}

bool StageThread::Context::endCall()
{
    std::scoped_lock lock(m_mutex);
    m_inCall = false;
    // False tells the body it was detached and must touch nothing of its owner.
    return !m_leftBehind;
}

} // namespace tunaro
