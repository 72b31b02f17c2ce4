#pragma once

#include "device/AudioDevice.h"
#include "pipeline/FileSource.h"
#include "pipeline/PipelineOwner.h"
#include "pipeline/PlayerEvent.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace tunaro {

class FilePipeline;
class Retirer;

// Plays a list of MP3 files in list order, as many times as its play count says, one
// FilePipeline per file; a thread of its own moves on when the current pipeline reports its
// file's end or failure.
// Threads: the owner (the user-interface thread) calls newPlay, setPauseState, state, stop and
// remove; the player's thread handles the queued events; pipeline threads call PostEvent.
// Lock order: m_mutex (the player's changes) before m_queueMutex, and before the Retirer's
// lock. Posting takes only m_queueMutex, so a pipeline thread can post while it is torn down.
// Nothing under m_mutex waits: a pipeline opens its file on its own thread, and one that is
// replaced is told to stop and handed to the Retirer, which tears it down on its own thread.
// The Retirer must outlive the player; a player handed to it after its pipelines (as
// PlayerComponent does) is freed after them, so no pipeline posts to a player that is gone.
class Player final : public PipelineOwner {
public:
    enum class State { Stopped, Playing, Paused };

    // fileList is the byte form of a file-name list: each non-empty name followed by a zero
    // byte, one more zero byte after the last name. A null pointer is an empty list. A negative
    // playCount is stored as 0, which plays without end. Does not start playing.
    // openSource opens the files (by default, each through a descriptor of its own).
    Player(const char* fileList, std::int32_t playCount, Retirer& retirer, AudioDeviceFactory makeDevice,
           FileSourceOpener openSource = {});
    ~Player(); // remove()
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Called on the player's thread, with no lock held, each time it has moved on by itself: to
    // the next file, or to the end of its list; when the current file's sound is first on its
    // way (hasQueuedSound()); and when the thread ended on an exception, leaving the player
    // Stopped for good. Set before startThread; may be empty.
    void setChangeListener(std::function<void()> listener) { m_onChange = std::move(listener); }

    // Starts the player's thread when the list holds a name. Throws std::system_error when
    // the thread cannot be created.
    void startThread();

    // Queues an event for the current pipeline and returns at once; any thread. (Each pipeline
    // posts through a tap of its own, which marks the event with the pipeline's number.)
    void PostEvent(PlayerEvent event) override;

    // Starts the current file, continues a paused one, or restarts a playing one.
    void newPlay();
    // Non-zero pauses a playing player; zero continues a paused one; otherwise nothing.
    void setPauseState(std::int32_t pauseFlag);
    State state() const;
    // Whether the current file's first audio has been queued at an open device (paused or not):
    // from then on its sound is on its way. False without a current file.
    bool hasQueuedSound() const;
    // The name of the file the player is at (the first once the list has ended); empty when
    // the list holds no name.
    std::string currentName() const;
    // What the device has played of the current file, in microseconds; 0 when none plays.
    std::int64_t playedMicroseconds() const;
    // Stops the sound at once, hands the pipeline to the Retirer and tells the player's thread
    // to end; waits for nothing. Nothing plays after it.
    void stop();
    // stop(), then joins the player's thread (which never waits for a pipeline) and drops
    // queued events.
    void remove();

    // While a whole pass over a list failed without playing anything and the list is played
    // without end, the next pass waits this long, so a list of only bad files does not spin.
    static constexpr auto kFailedPassPause = std::chrono::milliseconds(200);

private:
    // Hands one pipeline's events to the player marked with that pipeline's number, so an
    // event of a pipeline that has been replaced since is told apart and dropped.
    class PipelineTap final : public PipelineOwner {
    public:
        PipelineTap(Player& player, std::uint64_t pipelineNumber)
            : m_player(player), m_pipelineNumber(pipelineNumber)
        {
        }
        void PostEvent(PlayerEvent event) override { m_player.post(event, m_pipelineNumber); }

    private:
        Player& m_player;
        const std::uint64_t m_pipelineNumber;
    };

    struct QueuedEvent {
        PlayerEvent event = PlayerEvent::FileFinished;
        std::uint64_t pipelineNumber = 0;
    };

    enum class Step { Ignored, NextFile, CountRunOut };

    void post(PlayerEvent event, std::uint64_t pipelineNumber);
    void run();
    // The thread's end on an exception: nothing moves on any more, so nothing plays either.
    void endOnFailure();
    Step handleFileEndLocked(const QueuedEvent& queued);
    void newPlayLocked();
    // Tells pipeline's stages to stop and hands it, then its tap, to the Retirer; a pipeline
    // that may still sound is paused by the caller first.
    void retireLocked(std::unique_ptr<FilePipeline> pipeline);
    const char* currentNameLocked() const;
    void notifyChange();

    Retirer& m_retirer;
    const AudioDeviceFactory m_makeDevice;
    const FileSourceOpener m_openSource;
    std::function<void()> m_onChange; // fixed before the thread starts

    mutable std::mutex m_mutex;
    // The list's names, parsed once from the byte form. Fixed after construction.
    std::vector<std::string> m_names;
    // Written under m_mutex by the owner's thread and the player's thread.
    std::size_t m_position = 0;         // index of the current name in m_names
    std::int32_t m_remaining = 0;       // plays left; 0 = without end
    State m_state = State::Stopped;
    bool m_anyPlayedThisPass = false;   // a file of this pass reached its end
    bool m_finished = false;            // the play count has run out; the thread ends
    // Numbers the pipelines; read without m_mutex by PostEvent.
    std::atomic<std::uint64_t> m_pipelineNumber{0};
    std::unique_ptr<PipelineTap> m_tap; // the current pipeline's owner; retired after it
    std::unique_ptr<FilePipeline> m_pipeline;

    std::mutex m_queueMutex;
    std::deque<QueuedEvent> m_queue;    // written by post, drained by the player's thread
    std::counting_semaphore<> m_signal{0}; // one release per event, one more to stop
    std::atomic<bool> m_stopRequested{false};

    std::jthread m_thread; // last: joined before the state above goes away
};

} // namespace tunaro
