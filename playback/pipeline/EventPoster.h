#pragma once

#include "errors/PlaybackError.h"
#include "pipeline/PipelineOwner.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace tunaro {

// Gives a pipeline's events to its owner: SoundQueued once, and the file's end (FileFinished or
// FileFailed): the first end posted goes through, later ones are dropped, whichever stage they
// come from. After failAtEnd() the file's end is posted as FileFailed: its reading broke off, so
// what was played is not the whole file. Any thread.
class EventPoster {
public:
    explicit EventPoster(PipelineOwner& owner) : m_owner(owner) {}

    // FileFinished or FileFailed.
    void post(PlayerEvent event)
    {
        if (event == PlayerEvent::FileFinished && m_failAtEnd.load())
            event = PlayerEvent::FileFailed;
        if (!m_posted.exchange(true))
            m_owner.PostEvent(event);
    }

    // FileFailed, and why, kept when it is the end that goes through.
    void fail(PlaybackError why)
    {
        if (m_posted.exchange(true))
            return;
        {
            std::scoped_lock lock(m_mutex);
            m_failure = std::move(why);
        }
        m_owner.PostEvent(PlayerEvent::FileFailed);
    }

    // The first buffer of the file is queued at an open device; posted once, and not after
    // the file's end.
    void soundQueued()
    {
        if (!m_soundQueued.exchange(true) && !m_posted.load())
            m_owner.PostEvent(PlayerEvent::SoundQueued);
    }

    void failAtEnd() { m_failAtEnd.store(true); }

    bool posted() const { return m_posted.load(); }
    bool hasQueuedSound() const { return m_soundQueued.load(); }
    // Why the file failed, where the stage that failed it could tell.
    std::optional<PlaybackError> failure() const
    {
        std::scoped_lock lock(m_mutex);
        return m_failure;
    }

private:
    PipelineOwner& m_owner;
    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_failAtEnd{false};
    std::atomic<bool> m_soundQueued{false};
    mutable std::mutex m_mutex;
    std::optional<PlaybackError> m_failure; // [m_mutex]
};

} // namespace tunaro
