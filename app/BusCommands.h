#pragma once

#include "app/HandOverQueue.h"
#include "desktop/MediaControl.h"

namespace tunaro {

class AppShell;
class PlaybackService;

// The program's side of MediaControl: the commands the session bus (and a second start) gives,
// run through the buttons' handlers once the shell would run a click. A file or Quit that comes
// while the window is being built or the 打开 dialog is up is kept in a HandOverQueue; the shell
// calls takeWaitingHandOvers once that is over. Owned by the shell; user-interface thread only.
class BusCommands final : public MediaControl {
public:
    BusCommands(AppShell& shell, PlaybackService& playback);

    bool runCommand(Command command) override;
    bool openFile(const QByteArray& path) override;
    const PlaybackService& playback() const override { return m_playback; }

    // Runs the kept Quit, or opens the kept file, if the window takes them now.
    void takeWaitingHandOvers();

private:
    // Whether a file or Quit from outside can be taken now rather than kept for later.
    bool takesHandOvers() const;

    AppShell& m_shell;
    PlaybackService& m_playback;
    HandOverQueue m_waiting;
};

} // namespace tunaro
