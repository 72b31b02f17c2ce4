#pragma once

#include <QByteArray>

namespace tunaro {

class PlaybackService;

// What the session bus may ask of the program. Each command runs on the user-interface thread
// through the handlers the buttons use. A file or Quit that comes while the window is being
// built or while the open dialog is up waits until the window is shown or the dialog has closed
// (the last file of several is played); Raise then brings up what takes the keyboard, the
// window or its dialog. The other commands do nothing (false) while a click would not run, and
// everything does nothing (false) once the window has closed and the program is ending.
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
    // Puts path (an absolute file name, as bytes) into 编辑框1 and plays it as 播放 does.
    virtual bool openFile(const QByteArray& path) = 0;
    virtual const PlaybackService& playback() const = 0;

protected:
    ~MediaControl() = default;
};

} // namespace tunaro
