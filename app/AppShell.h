#pragma once

#include "app/BusCommands.h"
#include "ui/EventSink.h"
#include "ui/MainWindow.h"
#include "ui/WindowDescription.h"

#include <QByteArray>
#include <QPointer>

#include <memory>
#include <optional>
#include <thread>

namespace tunaro {

class MprisObject;
class PlaybackService;
class PlayerActions;

// The frame every other part runs in: prepares the process, builds and shows the window, runs
// the event loop, hands control events to their handlers and, at the end, has the playback
// service remove its current player. One per process; every operation and every field belongs
// to uiThread. The playback service is its maker's and must outlive it; the shell owns the bus
// commands, the player's object on the session bus and, until it closes itself, the window.
class AppShell : public EventSink {
public:
    explicit AppShell(PlaybackService& playback,
                      const WindowDescription& description = mainWindowDescription());
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // The start routine: StartUp, LoadWindow, RunMessageLoop, ShutDown. Gives back the exit
    // code, 0 after a normal close and -1 when the window could not be built or a handler
    // could not get memory for a text it reads (after the user has dismissed the error box).
    int Run();
    // The program's start: as Run, but first, when useSessionBus and a session bus answers, the
    // player's object goes on it and the bus name is claimed; when another program holds it,
    // file goes to that one and this one ends with 0 and no window, or with
    // kNotHandedOverExitCode when that one does not answer (SingleInstance says why on stderr).
    // Otherwise file (if any) is handed over as openFile hands one over while the window is built.
    int Run(const std::optional<QByteArray>& file, bool useSessionBus);

    static constexpr int kNotHandedOverExitCode = 1;

    void StartUp();
    bool LoadWindow();
    void RunMessageLoop();
    void ShutDown();

    // Gives the bus name back if it is ours: the program is ending, and a start from now on
    // should take the name rather than hand its file to this one.
    void releaseBusName();

    // Ends the program as closing its window does (a signal to end, say): the open dialog, if
    // up, is closed without a choice first. A window still being built closes once it is shown.
    void closeWindow();

    EventOutcome FireEvent(QObject* control, int eventNumber,
                           std::span<const std::int32_t> arguments) override;
    void WindowDestroyed() override;
    void FileDropped(const QString& path) override;

    // What the session bus asks of the program.
    MediaControl& commands() { return m_commands; }

    MainWindow* window() const { return m_window; }
    // The window's handlers; null while there is no window.
    PlayerActions* actions() const { return m_actions.get(); }
    // Whether a button click would run its handler now.
    bool acceptsCommands() const { return m_busyCount == 0 && !m_shutDown && m_actions && m_window; }
    // Shut down, or the window has closed: nothing from outside is taken any more.
    bool ending() const { return m_shutDown || m_windowGone; }
    int busyCount() const { return m_busyCount; }
    std::thread::id uiThread() const { return m_uiThread; }

private:
    void processWaitingEvents();
    bool buildWindow();
    void startBus();
    static void showFatalError();

    const WindowDescription& m_description;
    PlaybackService& m_playback;
    BusCommands m_commands;
    std::unique_ptr<PlayerActions> m_actions; // refers to the window's controls
    std::unique_ptr<MprisObject> m_bus;        // refers to m_commands; gone before it
    bool m_ownsBusName = false;
    QPointer<MainWindow> m_window;            // cleared when the window deletes itself
    std::thread::id m_uiThread;
    int m_busyCount = 0;
    bool m_loopStarted = false;
    bool m_shutDown = false;
    bool m_failed = false;     // a handler ran out of memory: the exit code is -1
    bool m_windowGone = false; // the window has closed: the program is ending
    bool m_closeAsked = false; // closeWindow() before there was a window to close
};

} // namespace tunaro
