#pragma once

#include "AudioDevice.h"

#include <string>

namespace tunaro {

// Keeps the one current player and turns the window's play / pause / continue commands into
// sound. Called on the user-interface thread only. Never reports a failure to its caller.
//
// (Skeleton: the full name-argument forms of PlayMp3 and the player component are still to be
// built; the calls below are the ones the window and the shell use.)
class PlaybackService {
public:
    PlaybackService(); // plays through the default ALSA device
    explicit PlaybackService(AudioDeviceFactory makeDevice);
    ~PlaybackService(); // removes the current player
    PlaybackService(const PlaybackService&) = delete;
    PlaybackService& operator=(const PlaybackService&) = delete;

    // Count omitted (play once), one name; an empty name only stops the current playback.
    void PlayMp3(const std::string& name);
    void PauseMp3();
    void ResumeMp3();
    void RemoveCurrentPlayer();
};

} // namespace tunaro
