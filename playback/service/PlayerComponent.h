#pragma once

#include "device/AudioDevice.h"
#include "pipeline/FileSource.h"
#include "service/Retirer.h"

#include <any>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunaro {

class Player;

// The player component: players known to the caller only by opaque handles, driven through
// six operations that are also reachable by name (lookup), the way a caller finds the
// entry points of a loaded component. Handle 0 never names a player; every operation accepts
// it and then does nothing. Handles are never reused.
//
// Threads: operations on one handle come from one thread at a time (the user-interface thread
// in this program), in the order CreatePlayer, NewPlay, any SetPauseState, RemovePlayer. The
// handle registry has its own lock, so different handles may be used from different threads.
class PlayerComponent {
public:
    using Handle = std::uintptr_t;

    // openSource opens the files (by default, each through a descriptor of its own).
    explicit PlayerComponent(AudioDeviceFactory makeDevice, FileSourceOpener openSource = {});
    // Removes every player not removed yet, then waits until everything removed has been torn
    // down: kStuckReadWait after the last removal at most for a read stuck on a dead mount.
    ~PlayerComponent();
    PlayerComponent(const PlayerComponent&) = delete;
    PlayerComponent& operator=(const PlayerComponent&) = delete;

    // fileList: each non-empty name followed by a zero byte, one more zero byte after the last
    // name (a null pointer is an empty list). A negative playCount is stored as 0 (without
    // end). Returns 0 when no player could be made (no memory, or its thread could not be
    // created). Does not start playing.
    Handle CreatePlayer(const char* fileList, std::int32_t playCount);
    // Starts the current file, continues a paused one, restarts a playing one. Progress
    // window, key and start position are not supported: values other than none are ignored.
    void NewPlay(Handle handle, const void* progressWindow, const char* key,
                 std::optional<std::int32_t> startPercent);
    void Play(Handle handle); // NewPlay with none for the rest
    // Non-zero pauses a playing player, zero continues a paused one.
    void SetPauseState(Handle handle, std::int32_t pauseFlag);
    // Stops the sound at once and forgets the handle; the player's threads are ended and it is
    // freed on the retiring thread, so the call waits for none of them.
    void RemovePlayer(Handle handle);
    // -1 paused, 1 playing, 0 stopped or handle 0 (or a handle that names no player).
    std::int32_t GetPlayState(Handle handle) const;
    // The file the player is at (empty for handle 0), and what the device has played of it in
    // microseconds (0 when nothing plays).
    std::string CurrentName(Handle handle) const;
    std::int64_t PlayedMicroseconds(Handle handle) const;
    // Whether the sound of the file the player is at is on its way: its first audio has been
    // queued at an open device (false for handle 0).
    bool HasQueuedSound(Handle handle) const;
    // Given to every player made from now on: called on that player's thread whenever it moves
    // on by itself (next file, end of its list). Set it before creating players.
    void setChangeListener(std::function<void()> listener) { m_onChange = std::move(listener); }

    using CreatePlayerOp = Handle (PlayerComponent::*)(const char*, std::int32_t);
    using NewPlayOp = void (PlayerComponent::*)(Handle, const void*, const char*,
                                                std::optional<std::int32_t>);
    using PlayOp = void (PlayerComponent::*)(Handle);
    using SetPauseStateOp = void (PlayerComponent::*)(Handle, std::int32_t);
    using RemovePlayerOp = void (PlayerComponent::*)(Handle);
    using GetPlayStateOp = std::int32_t (PlayerComponent::*)(Handle) const;

    // The operation of that name as Op, or nullptr when no operation of that name and type
    // exists. Call it as (component.*op)(arguments...).
    template <typename Op>
    static Op lookup(std::string_view name)
    {
        const std::any* op = findOperation(name);
        if (op == nullptr)
            return nullptr;
        const Op* typed = std::any_cast<Op>(op);
        return typed != nullptr ? *typed : nullptr;
    }

private:
    static const std::any* findOperation(std::string_view name);
    Player* find(Handle handle) const;

    // First: the players hand it their pipelines, so it goes after them.
    Retirer m_retirer;
    const AudioDeviceFactory m_makeDevice;
    const FileSourceOpener m_openSource;
    std::function<void()> m_onChange; // set before the first CreatePlayer
    mutable std::mutex m_registryMutex;
    std::map<Handle, std::unique_ptr<Player>> m_players; // under m_registryMutex
    Handle m_nextHandle = 1;                              // under m_registryMutex
};

} // namespace tunaro
