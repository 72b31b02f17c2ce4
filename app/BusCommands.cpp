#include "app/BusCommands.h"

#include "app/AppShell.h"
#include "app/PlayerActions.h"
#include "service/PlaybackService.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace tunaro {

BusCommands::BusCommands(AppShell& shell, PlaybackService& playback)
    : m_shell(shell), m_playback(playback)
{
}

bool BusCommands::takesHandOvers() const
{
    return m_shell.acceptsCommands() && !QApplication::activeModalWidget();
}

bool BusCommands::openFile(const QByteArray& path)
{
    // With a Quit waiting (behind the dialog) the file would be dropped: the caller is told the
    // program is ending, not that it took the file.
    if (m_shell.ending() || m_waiting.quitKept())
        return false;
    // Played from the event loop, after the caller has its answer: replacing the current player
    // may wait for a file system that does not answer (up to the reading thread's bound), and a
    // desktop's call or a second start should not wait with it. A later file before then
    // replaces this one, as it would a moment later.
    m_waiting.keepFile(path);
    if (takesHandOvers())
        QTimer::singleShot(0, m_shell.window(), [this] { takeWaitingHandOvers(); });
    return true;
}

void BusCommands::takeWaitingHandOvers()
{
    if (!takesHandOvers())
        return;
    const HandOverQueue::HandOver waiting = m_waiting.take();
    if (waiting.quit)
        runCommand(Command::Quit);
    else if (waiting.file)
        m_shell.actions()->openPath(*waiting.file);
}

bool BusCommands::runCommand(Command command)
{
    if (m_shell.ending())
        return false;
    if (!takesHandOvers()) {
        // The window is being built, or the open dialog is up with its handler waiting in it:
        // the window takes no clicks. Quit waits; Raise brings up the dialog, which has the
        // keyboard (a window still being built is shown and brought up when it is done).
        if (command == Command::Quit) {
            m_waiting.keepQuit();
            // Ending now, if later: a start from here on takes the name and plays in a window of
            // its own.
            m_shell.releaseBusName();
            return true;
        }
        if (command != Command::Raise)
            return false;
        if (!m_shell.acceptsCommands())
            return true;
    }
    PlayerActions& actions = *m_shell.actions();
    MainWindow* window = m_shell.window();
    switch (command) {
    case Command::Play:
        if (m_playback.state() == PlaybackService::State::Paused)
            actions.resumeClicked();
        else
            actions.playClicked();
        break;
    case Command::Pause:
        actions.pauseClicked();
        break;
    case Command::PlayPause:
        if (m_playback.state() == PlaybackService::State::Playing)
            actions.pauseClicked();
        else
            return runCommand(Command::Play);
        break;
    case Command::Stop:
        actions.stopRequested();
        break;
    case Command::Raise: {
        window->showNormal();
        // Activating the window under a modal dialog would take the keyboard from the dialog.
        QWidget* front = QApplication::activeModalWidget();
        if (!front)
            front = window;
        front->raise();
        front->activateWindow();
        break;
    }
    case Command::Quit: {
        // After the call has returned, so its caller gets an answer before the program ends.
        QPointer<MainWindow> closing = window;
        QTimer::singleShot(0, closing, [closing] {
            if (closing)
                closing->close();
        });
        break;
    }
    }
    return true;
}

} // namespace tunaro
