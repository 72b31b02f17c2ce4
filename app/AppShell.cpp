#include "app/AppShell.h"

#include "app/ChineseTranslations.h"
#include "app/PlayerActions.h"
#include "desktop/MprisObject.h"
#include "desktop/SingleInstance.h"
#include "service/PlaybackService.h"
#include "ui/CommonDlg.h"
#include "ui/ControlNames.h"
#include "ui/EditBoxControl.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QTimer>

#include <new>

namespace tunaro {

AppShell::AppShell(PlaybackService& playback, const WindowDescription& description)
    : m_description(description), m_playback(playback), m_commands(*this, playback)
{
}

AppShell::~AppShell()
{
    ShutDown();
    m_actions.reset();
    delete m_window.data(); // only if the window has not closed itself
}

int AppShell::Run() { return Run(std::nullopt, false); }

int AppShell::Run(const std::optional<QByteArray>& file, bool useSessionBus)
{
    StartUp();
    if (useSessionBus) {
        startBus();
        switch (SingleInstance::claim(file)) {
        case SingleInstance::Outcome::HandedOver:
            ShutDown();
            return 0;
        case SingleInstance::Outcome::NotTaken:
            ShutDown();
            return kNotHandedOverExitCode;
        case SingleInstance::Outcome::Alone:
            break;
        case SingleInstance::Outcome::First:
            m_ownsBusName = true; // Alone has no name to give back
            break;
        }
    }
    // Kept for the window, as a file handed over while it is built; a later one replaces it.
    if (file)
        m_commands.openFile(*file);
    if (!LoadWindow()) {
        showFatalError();
        ShutDown();
        return -1;
    }
    RunMessageLoop();
    ShutDown();
    return m_failed ? -1 : 0;
}

void AppShell::startBus()
{
    // Without a session bus no one can ask: nothing is told, and no file is read for it.
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    m_bus = std::make_unique<MprisObject>(m_commands);
    MprisObject* bus = m_bus.get();
    // The player's thread calls this too; the bus object outlives every player (ShutDown).
    m_playback.setChangeListener([bus] { bus->changed(); });
}

void AppShell::StartUp()
{
    // The window is Chinese; so are the toolkit's dialogs and message boxes.
    installChineseTranslations();

    // The toolkit's file dialog would remember its folders and layout in a settings file, read
    // at the next run; the program keeps nothing between runs, so settings go to a place that
    // can never be created (/proc takes no new entries) and nothing is written or read.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/proc/tunaro-keeps-no-settings"));

    // A bare file name typed into the edit box then refers to the program's own folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath()); // a failure is ignored
    m_uiThread = std::this_thread::get_id();
    // Only the window's destruction ends the loop, never the last window's close by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void AppShell::processWaitingEvents()
{
    // A quit is only ever posted once the loop has started, so none can be waiting here.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool AppShell::LoadWindow()
{
    processWaitingEvents();
    ++m_busyCount;
    bool built = false;
    try {
        built = buildWindow();
    } catch (const std::bad_alloc&) {
        m_actions.reset();
        delete m_window.data();
    }
    --m_busyCount;
    if (!built)
        return false;
    m_window->showAtPlace();
    if (m_closeAsked) {
        m_window->close();
        return true;
    }
    m_commands.takeWaitingHandOvers();
    return true;
}

bool AppShell::buildWindow()
{
    MainWindow* window = MainWindow::create(m_description, *this);
    auto* editBox = window ? window->control<EditBoxControl>(ControlName::PathBox) : nullptr;
    auto* dialog = window ? window->control<CommonDlg>(ControlName::OpenDialog) : nullptr;
    if (window && (!editBox || !dialog)) {
        delete window; // the handlers cannot work without these two
        window = nullptr;
    }
    if (!window)
        return false;
    m_window = window;
    m_actions = std::make_unique<PlayerActions>(*editBox, *dialog, m_playback);
    window->showControls();
    processWaitingEvents();
    return true;
}

void AppShell::RunMessageLoop()
{
    m_loopStarted = true;
    if (!m_window)
        return;
    QApplication::exec();
}

EventOutcome AppShell::FireEvent(QObject* control, int eventNumber,
                                 std::span<const std::int32_t> arguments)
{
    if (m_busyCount > 0 || !control || !m_actions)
        return {};
    const EventBinding* binding = m_description.binding(control->objectName(), eventNumber);
    if (!binding)
        return {};
    EventOutcome outcome;
    outcome.handlerRan = true;
    try {
        outcome.value = m_actions->run(binding->handler, arguments);
        // The open dialog has closed: what was handed over meanwhile comes after its choice.
        m_commands.takeWaitingHandOvers();
    } catch (const std::bad_alloc&) {
        // Memory for a text the handler reads could not be had: the program ends as when its
        // window cannot be built, and no handler runs from here on.
        ++m_busyCount;
        m_failed = true;
        showFatalError();
        QCoreApplication::exit(-1);
        outcome.value.reset();
    }
    return outcome;
}

void AppShell::FileDropped(const QString& path)
{
    if (acceptsCommands())
        m_actions->fileDropped(path);
}

void AppShell::releaseBusName()
{
    if (m_ownsBusName) {
        SingleInstance::release();
        m_ownsBusName = false;
    }
}

void AppShell::closeWindow()
{
    if (ending())
        return;
    if (!m_window) {
        m_closeAsked = true;
        return;
    }
    // The dialog's own loop must end before the window can go (the click's handler waits in it):
    // the window closes from the main loop, as a Quit does.
    if (QWidget* dialog = QApplication::activeModalWidget())
        dialog->close();
    QPointer<MainWindow> closing = m_window;
    QTimer::singleShot(0, closing, [closing] {
        if (closing)
            closing->close();
    });
}

void AppShell::WindowDestroyed()
{
    m_actions.reset();
    m_window.clear();
    // The program is ending: nothing from outside is taken from here on, and a start from now
    // on takes the name and opens a window of its own rather than hand its file to this one.
    m_windowGone = true;
    releaseBusName();
    if (m_loopStarted) {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

void AppShell::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    ++m_busyCount;
    releaseBusName();
    m_playback.RemoveCurrentPlayer();
    // No player is left to call the listener; the bus object can go.
    m_playback.setChangeListener({});
    m_bus.reset();
}

void AppShell::showFatalError()
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tunaro"),
                    QStringLiteral("主窗口无法创建，程序将退出。"), QMessageBox::Ok);
    box.exec();
}

} // namespace tunaro
