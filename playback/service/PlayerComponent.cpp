/*
 * Keeps the players in a registry of handles under m_registryMutex and forwards each operation to
 * the player its handle names. find holds the lock only for the lookup; the player is then called
 * without it. Removal takes a player out of the registry under the lock, stops its sound, and
 * hands it to the Retirer, which joins its thread and frees it, so no operation here waits for a
 * player's threads. findOperation keeps a table of the operations as member pointers in std::any,
 * which the header's lookup casts back to the type asked for.
 */
#include "service/PlayerComponent.h"

#include "service/Player.h"

#include <array>
#include <new>
#include <system_error>
#include <utility>

namespace tunaro {

PlayerComponent::PlayerComponent(AudioDeviceFactory makeDevice, FileSourceOpener openSource)
    : m_makeDevice(std::move(makeDevice)), m_openSource(std::move(openSource))
{
}

PlayerComponent::~PlayerComponent()
{
    // The whole registry is swapped out under the lock, so the players are stopped and retired
    // without holding it.
    std::map<Handle, std::unique_ptr<Player>> players;
    {
        std::scoped_lock lock(m_registryMutex);
        players.swap(m_players);
    }
    // stop() comes before retire, so each player is silent at once even though the Retirer frees
    // it later, after whatever it was handed earlier.
    for (auto& [handle, player] : players) {
        player->stop();
        m_retirer.retire(std::move(player));
    }
    // m_retirer, destroyed last, frees them and joins.
}

PlayerComponent::Handle PlayerComponent::CreatePlayer(const char* fileList, std::int32_t playCount)
{
    try {
        auto player = std::make_unique<Player>(fileList, playCount, m_retirer, m_makeDevice, m_openSource);
        // The listener must be in place before startThread, since the player reads it only from
        // its own thread.
        player->setChangeListener(m_onChange);
        player->startThread();
        // A handle is taken only after the thread has started, so a failed creation uses up no
        // handle.
        std::scoped_lock lock(m_registryMutex);
        // m_nextHandle starts at 1 and only grows: the first player gets 1, the next 2, and a
        // removed handle is never given out again.
        const Handle handle = m_nextHandle++;
        m_players.emplace(handle, std::move(player));
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::system_error&) {
        // The player's thread could not be created: a player that can never move on from
        // its first file is of no use, so none is made.
        return 0;
    }
}

// The progress window, key and start position are taken but ignored.
void PlayerComponent::NewPlay(Handle handle, const void*, const char*, std::optional<std::int32_t>)
{
    if (Player* player = find(handle))
        player->newPlay();
}

void PlayerComponent::Play(Handle handle) { NewPlay(handle, nullptr, nullptr, std::nullopt); }

void PlayerComponent::SetPauseState(Handle handle, std::int32_t pauseFlag)
{
    if (Player* player = find(handle))
        player->setPauseState(pauseFlag);
}

void PlayerComponent::RemovePlayer(Handle handle)
{
    std::unique_ptr<Player> player;
    {
        std::scoped_lock lock(m_registryMutex);
        auto it = m_players.find(handle);
        if (it == m_players.end())
            return;
        player = std::move(it->second);
        m_players.erase(it);
    }
    player->stop();
    m_retirer.retire(std::move(player)); // joining its thread and freeing it are the retirer's
}

std::int32_t PlayerComponent::GetPlayState(Handle handle) const
{
    const Player* player = find(handle);
    if (player == nullptr)
        return 0;
    switch (player->state()) {
    case Player::State::Paused:
        return -1;
    case Player::State::Playing:
        return 1;
    case Player::State::Stopped:
        break;
    }
    return 0;
}

std::string PlayerComponent::CurrentName(Handle handle) const
{
    const Player* player = find(handle);
    return player != nullptr ? player->currentName() : std::string();
}

std::int64_t PlayerComponent::PlayedMicroseconds(Handle handle) const
{
    const Player* player = find(handle);
    return player != nullptr ? player->playedMicroseconds() : 0;
}

bool PlayerComponent::HasQueuedSound(Handle handle) const
{
    const Player* player = find(handle);
    return player != nullptr && player->hasQueuedSound();
}

Player* PlayerComponent::find(Handle handle) const
{
    // Handle 0 is answered without taking the lock.
    if (handle == 0)
        return nullptr;
    std::scoped_lock lock(m_registryMutex);
    auto it = m_players.find(handle);
    return it == m_players.end() ? nullptr : it->second.get();
}

const std::any* PlayerComponent::findOperation(std::string_view name)
{
    // The table is built once, on first use. Each std::any holds the exact member-pointer type, so
    // lookup<PlayOp>("NewPlay") finds the entry but its any_cast fails and yields nullptr.
    static const std::array<std::pair<std::string_view, std::any>, 6> operations{{
        {"CreatePlayer", CreatePlayerOp{&PlayerComponent::CreatePlayer}},
        {"NewPlay", NewPlayOp{&PlayerComponent::NewPlay}},
        {"Play", PlayOp{&PlayerComponent::Play}},
        {"SetPauseState", SetPauseStateOp{&PlayerComponent::SetPauseState}},
        {"RemovePlayer", RemovePlayerOp{&PlayerComponent::RemovePlayer}},
        {"GetPlayState", GetPlayStateOp{&PlayerComponent::GetPlayState}},
    }};
    for (const auto& [opName, op] : operations) {
        if (opName == name)
            return &op;
    }
    return nullptr;
}

} // namespace tunaro
