#pragma once

#include <QString>

namespace tunaro {

class PlaybackService;

// What the session bus may ask of the program. Each command runs on the user-interface thread
// through the handlers the buttons use, and does nothing (false) while the window is being
// built or the program is shutting down, and, but for Raise, while a modal dialog blocks the
// window's buttons.
class MediaControl {
public:
    enum class Command {
        Play,      // continues a paused player; otherwise 播放
        Pause,     // 暂停
        PlayPause, // Pause while playing, otherwise Play
        Stop,      // stops and removes the current player
        Raise,     // brings the window to the front
        Quit,      // closes the window as Escape does
    };

    virtual bool runCommand(Command command) = 0;
    // Puts path into 编辑框1 and plays it as 播放 does.
    virtual bool openFile(const QString& path) = 0;
    virtual const PlaybackService& playback() const = 0;

protected:
    ~MediaControl() = default;
};

} // namespace tunaro
