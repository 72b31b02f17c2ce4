/*
 * Turns the window's play, pause, continue and remove commands into calls on one PlayerComponent,
 * keeping the current player's handle. Pause, resume, remove, create and start go through
 * operations looked up by name on each call and are skipped when the lookup gives null; the
 * queries call the component directly. Play always removes the previous player before making the
 * next one, and each command that acted on a player ends by calling the change listener.
 */
#include "service/PlaybackService.h"

#include "device/DefaultAudioDevice.h"

#include <utility>

namespace tunaro {

PlaybackService::PlaybackService() : PlaybackService(defaultAudioDeviceFactory()) {}

PlaybackService::PlaybackService(AudioDeviceFactory makeDevice, FileSourceOpener openSource)
    : m_component(std::move(makeDevice), std::move(openSource))
{
}

PlaybackService::~PlaybackService() { RemoveCurrentPlayer(); }

void PlaybackService::PlayMp3(const std::string& name)
{
    play(std::nullopt, name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
}

void PlaybackService::PauseMp3()
{
    if (currentPlayer == 0)
        return;
    // 1 asks for a pause; ResumeMp3 passes 0 to the same operation.
    if (auto op = PlayerComponent::lookup<PlayerComponent::SetPauseStateOp>("SetPauseState"))
        (m_component.*op)(currentPlayer, 1);
    changed();
}

void PlaybackService::ResumeMp3()
{
    if (currentPlayer == 0)
        return;
    if (auto op = PlayerComponent::lookup<PlayerComponent::SetPauseStateOp>("SetPauseState"))
        (m_component.*op)(currentPlayer, 0);
    changed();
}

void PlaybackService::RemoveCurrentPlayer()
{
    if (currentPlayer != 0) {
        if (auto op = PlayerComponent::lookup<PlayerComponent::RemovePlayerOp>("RemovePlayer"))
            (m_component.*op)(currentPlayer);
        // Cleared even when RemovePlayer is not found.
        currentPlayer = 0;
        changed();
    }
}

PlaybackService::State PlaybackService::state() const
{
    if (currentPlayer == 0)
        return State::None;
    // 1 is Playing, -1 is Paused, and any other value, 0 included, is Ended.
    switch (m_component.GetPlayState(currentPlayer)) {
    case 1:
        return State::Playing;
    case -1:
        return State::Paused;
    default:
        return State::Ended;
    }
}

std::string PlaybackService::currentFileName() const { return m_component.CurrentName(currentPlayer); }

std::int64_t PlaybackService::playedMicroseconds() const
{
    return m_component.PlayedMicroseconds(currentPlayer);
}

bool PlaybackService::hasQueuedSound() const { return m_component.HasQueuedSound(currentPlayer); }

void PlaybackService::setChangeListener(std::function<void()> listener)
{
    // Copied rather than moved here, because the component takes the moved one.
    m_onChange = listener;
    m_component.setChangeListener(std::move(listener));
}

void PlaybackService::changed() const
{
    if (m_onChange)
        m_onChange();
}

void PlaybackService::play(std::optional<std::int32_t> playCount, const std::vector<std::string>& names)
{
    RemoveCurrentPlayer();
    playNames(playCount, names);
    changed();
}

void PlaybackService::playNames(std::optional<std::int32_t> playCount, const std::vector<std::string>& names)
{
    std::int32_t count = 1;
    if (playCount.has_value()) {
        if (*playCount == 0)
            return;
        // A negative count is passed on as 0, the count that plays without end; 0 itself returns
        // before anything is made.
        count = *playCount < 0 ? 0 : *playCount;
    }

    // The byte form: each name and a zero byte, then one more zero byte. A name holding a zero
    // byte cannot name a file and would split into two names, so it is skipped.
    std::string list;
    for (const std::string& name : names) {
        if (name.empty() || name.find('\0') != std::string::npos)
            continue;
        list += name;
        list += '\0';
    }
    if (list.empty())
        return;
    // E.g. {"a.mp3", "", "b.mp3"} gives "a.mp3\0b.mp3\0\0", 13 bytes; the second zero in a row
    // ends the list.
    list += '\0';

    auto create = PlayerComponent::lookup<PlayerComponent::CreatePlayerOp>("CreatePlayer");
    if (create == nullptr)
        return;
    currentPlayer = (m_component.*create)(list.c_str(), count);
    // With handle 0, NewPlay is not called and there is no current player.
    if (currentPlayer == 0)
        return;
    if (auto newPlay = PlayerComponent::lookup<PlayerComponent::NewPlayOp>("NewPlay"))
        (m_component.*newPlay)(currentPlayer, nullptr, nullptr, std::nullopt);
}

} // namespace tunaro
