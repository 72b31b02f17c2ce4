#pragma once

#include "device/AudioDevice.h"
#include "service/NameArray.h"
#include "service/PlayerComponent.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tunaro {

namespace detail {

template <typename T>
constexpr bool isNameArgument()
{
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        return true;
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return true;
    else if constexpr (std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, NameArray>)
        return true;
    else if constexpr (std::ranges::input_range<const T>)
        return isNameArgument<std::remove_cvref_t<std::ranges::range_reference_t<const T>>>();
    else
        return false;
}

} // namespace detail

// A name argument of PlayMp3: a text (std::string, std::string_view, a C string, where a null
// pointer is absent), a std::optional<std::string> (std::nullopt is absent), a NameArray, or
// a range of name arguments, nested to any depth (std::vector<std::vector<std::string>> is a
// two-dimensional array, flattened in storage order).
template <typename T>
concept NameArgument = detail::isNameArgument<std::remove_cvref_t<T>>();

// Keeps the one current player (currentPlayer) and turns the window's play / pause / continue
// commands into sound. The program has one service object, made by main and lent to the
// application shell, so its currentPlayer is the process-wide one.
//
// Called on the user-interface thread only. Never reports a failure to its caller. Each
// operation of the player component is looked up by its name whenever it is called; a name
// that is not found makes the service skip that call.
class PlaybackService {
public:
    PlaybackService(); // plays through the default audio device
    // openSource opens the files (by default, each through a descriptor of its own).
    explicit PlaybackService(AudioDeviceFactory makeDevice, FileSourceOpener openSource = {});
    ~PlaybackService(); // removes the current player
    PlaybackService(const PlaybackService&) = delete;
    PlaybackService& operator=(const PlaybackService&) = delete;

    // Stops and removes the current playback, then plays the names given, in argument order,
    // playCount times: 0 only stops, a negative count plays without end. Empty and absent
    // names are skipped; with no name left nothing new is made.
    template <NameArgument... Names>
        requires(sizeof...(Names) > 0)
    void PlayMp3(std::int32_t playCount, const Names&... names)
    {
        std::vector<std::string> gathered;
        (appendNames(gathered, names), ...);
        play(playCount, gathered);
    }

    // The count omitted: plays the names once.
    template <NameArgument First, NameArgument... Rest>
    void PlayMp3(const First& first, const Rest&... rest)
    {
        std::vector<std::string> gathered;
        appendNames(gathered, first);
        (appendNames(gathered, rest), ...);
        play(std::nullopt, gathered);
    }

    // The window's call: one name, played once; the empty name only stops the current playback.
    void PlayMp3(const std::string& name);

    void PauseMp3();
    void ResumeMp3();
    void RemoveCurrentPlayer();

    // The current player's state: None when there is no current player, Ended when it has one
    // that plays nothing now (its list has ended, or it is between files).
    enum class State { None, Playing, Paused, Ended };
    State state() const;
    // The name of the file the current player is at; empty when there is none.
    std::string currentFileName() const;
    // What the device has played of that file, in microseconds.
    std::int64_t playedMicroseconds() const;
    // Whether that file's sound is on its way to the device (its first audio is queued at it):
    // until then a Playing player is only getting ready, and may never sound (a device that
    // cannot be opened, a read that hangs).
    bool hasQueuedSound() const;
    // Called whenever the state, the current file or whether its sound is on its way may have
    // changed: on the user-interface thread at the end of PlayMp3, PauseMp3, ResumeMp3 and
    // RemoveCurrentPlayer, and on the player's thread when it moves on by itself, when the
    // sound is first on its way, and when that thread ends on an exception. Set it before the
    // first PlayMp3; the listener must be safe to call from any thread and must not call back
    // into the service.
    void setChangeListener(std::function<void()> listener);

    // For tests and diagnostics; the handle also tells a new player from the one before it.
    PlayerComponent::Handle currentPlayerHandle() const { return currentPlayer; }
    PlayerComponent& playerComponent() { return m_component; }

private:
    void play(std::optional<std::int32_t> playCount, const std::vector<std::string>& names);
    void playNames(std::optional<std::int32_t> playCount, const std::vector<std::string>& names);
    void changed() const;

    template <typename T>
    static void appendNames(std::vector<std::string>& out, const T& argument)
    {
        using Plain = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<Plain, const char*> || std::is_same_v<Plain, char*>) {
            if (argument != nullptr && *argument != '\0')
                out.emplace_back(argument);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            const std::string_view name = argument;
            if (!name.empty())
                out.emplace_back(name);
        } else if constexpr (std::is_same_v<Plain, std::optional<std::string>>) {
            if (argument.has_value())
                appendNames(out, *argument);
        } else if constexpr (std::is_same_v<Plain, NameArray>) {
            argument.forEachGiven([&out](const NameArray::Element& e) { appendNames(out, e); });
        } else {
            for (const auto& element : argument)
                appendNames(out, element);
        }
    }

    PlayerComponent m_component;
    // The handle of the current player, 0 when there is none. Written only by
    // RemoveCurrentPlayer and PlayMp3.
    PlayerComponent::Handle currentPlayer = 0;
    std::function<void()> m_onChange;
};

} // namespace tunaro
