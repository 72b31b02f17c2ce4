#include "app/AppShell.h"

#include "app/ChineseTranslations.h"
#include "app/PlayerActions.h"
#include "desktop/MprisObject.h"
#include "desktop/SingleInstance.h"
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

AppShell::AppShell(const WindowDescription& description) : m_description(description) {}

AppShell::~AppShell()
{
    ShutDown();
    m_actions.reset();
    delete m_window.data(); // only if the window has not closed itself
}

int AppShell::Run() { return Run(std::nullopt, false); }

int AppShell::Run(const std::optional<QString>& file, bool useSessionBus)
{
    StartUp();
    if (useSessionBus) {
        startBus();
        if (SingleInstance::claim(file) == SingleInstance::Outcome::HandedOver) {
            ShutDown();
            return 0;
        }
        m_ownsBusName = true;
    }
    if (!LoadWindow()) {
        showFatalError();
        ShutDown();
        return -1;
    }
    if (file)
        openFile(*file);
    RunMessageLoop();
    ShutDown();
    return m_failed ? -1 : 0;
}

void AppShell::startBus()
{
    // Without a session bus no one can ask: nothing is told, and no file is read for it.
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    m_bus = std::make_unique<MprisObject>(*this);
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

bool AppShell::openFile(const QString& path)
{
    if (!acceptsCommands() || QApplication::activeModalWidget())
        return false;
    m_actions->openPath(path);
    return true;
}

bool AppShell::runCommand(Command command)
{
    if (!acceptsCommands())
        return false;
    // While the open dialog (or a message box) is up the window takes no clicks, and a handler
    // is waiting in it: only bringing the window forward is done.
    if (command != Command::Raise && QApplication::activeModalWidget())
        return false;
    switch (command) {
    case Command::Play:
        if (m_playback.state() == PlaybackService::State::Paused)
            m_actions->resumeClicked();
        else
            m_actions->playClicked();
        break;
    case Command::Pause:
        m_actions->pauseClicked();
        break;
    case Command::PlayPause:
        if (m_playback.state() == PlaybackService::State::Playing)
            m_actions->pauseClicked();
        else
            return runCommand(Command::Play);
        break;
    case Command::Stop:
        m_actions->stopRequested();
        break;
    case Command::Raise:
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
        break;
    case Command::Quit: {
        // After the call has returned, so its caller gets an answer before the program ends.
        QPointer<MainWindow> window = m_window;
        QTimer::singleShot(0, window, [window] {
            if (window)
                window->close();
        });
        break;
    }
    }
    return true;
}

void AppShell::WindowDestroyed()
{
    m_actions.reset();
    m_window.clear();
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
    if (m_ownsBusName) {
        SingleInstance::release();
        m_ownsBusName = false;
    }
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
