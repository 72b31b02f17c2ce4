// The application shell: building and showing the window, event dispatch, the close sequence
// and shutdown, on the offscreen platform, its playback service playing into the fake device.

#include "app/AppShell.h"
#include "service/PlaybackService.h"
#include "support/ModalWatch.h"
#include "testing/FakeAudioDevice.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunaro;

class TestAppShell : public QObject {
    Q_OBJECT

    std::unique_ptr<PlaybackService> m_playback;

private slots:
    void init()
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_playback = std::make_unique<PlaybackService>(std::make_shared<FakeAudioDevice::Controller>()->factory());
    }

    void cleanup() { m_playback.reset(); }

    void startUpMovesToProgramFolder()
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        AppShell shell(*m_playback);
        shell.StartUp();
        QCOMPARE(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
        QCOMPARE(shell.uiThread(), std::this_thread::get_id());
        QDir::setCurrent(before);
    }

    void dialogKeepsNothingBetweenRuns()
    {
        // Without care the toolkit's file dialog writes its history to a settings file, and
        // starts the next run in the folder it names.
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("HOME", config.path().toUtf8());
        AppShell shell(*m_playback);
        shell.StartUp();
        QVERIFY(shell.LoadWindow());
        testing::whenModalShows([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        shell.FireEvent(shell.window()->control<QWidget>(QStringLiteral("按钮1")), 0, {});
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        settings.setValue(QStringLiteral("probe"), 1);
        settings.sync();
        QCOMPARE(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/tunaro-keeps-no-settings")));
    }

    void noHandlerRunsWhileLoading()
    {
        // Clicks while the controls are being shown (directly) and while the waiting events are
        // processed (posted) must run nothing; the posted one would open the file dialog.
        AppShell shell(*m_playback);
        testing::ModalWatchdog watchdog(3000);
        std::vector<EventOutcome> duringLoad;
        struct Spy : QObject {
            std::function<void(QObject*)> onShow;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::ShowToParent && watched->objectName() == QStringLiteral("按钮1"))
                    onShow(watched);
                return false;
            }
        } spy;
        spy.onShow = [&](QObject* button) {
            duringLoad.push_back(shell.FireEvent(button, 0, {}));
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
            QMetaObject::invokeMethod(
                button, [&shell, button] { shell.FireEvent(button, 0, {}); }, Qt::QueuedConnection);
        };
        qApp->installEventFilter(&spy);
        QVERIFY(shell.LoadWindow());
        qApp->removeEventFilter(&spy);
        QCOMPARE(duringLoad.size(), std::size_t{1});
        QVERIFY(!duringLoad[0].handlerRan);
        QCOMPARE(shell.busyCount(), 0);
        QTest::qWait(100);
        QVERIFY2(!watchdog.fired, "a handler ran while the window was being built");
    }

    void eventsRunTheirBindings_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("eventNumber");
        QTest::addColumn<bool>("ran");
        QTest::newRow("暂停 click") << "按钮3" << 0 << true;
        QTest::newRow("继续 click") << "按钮4" << 0 << true;
        QTest::newRow("播放 click, empty box") << "按钮2" << 0 << true;
        QTest::newRow("picture box press") << "图片框1" << -1 << true;
        QTest::newRow("button press: unbound") << "按钮3" << -1 << false;
        QTest::newRow("picture box event 0: unbound") << "图片框1" << 0 << false;
        QTest::newRow("label press: unbound") << "标签1" << -1 << false;
        QTest::newRow("edit box: unbound") << "编辑框1" << 0 << false;
    }
    void eventsRunTheirBindings()
    {
        QFETCH(QString, control);
        QFETCH(int, eventNumber);
        QFETCH(bool, ran);
        AppShell shell(*m_playback);
        QVERIFY(shell.LoadWindow());
        QObject* target = shell.window()->control<QWidget>(control);
        QVERIFY(target);
        const std::int32_t args[] = {3, 4, 0};
        const EventOutcome outcome = shell.FireEvent(target, eventNumber, args);
        QCOMPARE(outcome.handlerRan, ran);
        QVERIFY(!outcome.value.has_value());

        shell.ShutDown();
        QVERIFY(!shell.FireEvent(target, eventNumber, args).handlerRan);
        shell.ShutDown(); // a second run finds nothing to do
        QCOMPARE(shell.busyCount(), 1);
    }

    void closingEndsTheLoop()
    {
        AppShell shell(*m_playback);
        QVERIFY(shell.LoadWindow());
        QPointer<MainWindow> window = shell.window();
        QTimer::singleShot(50, window, [window] {
            QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        });
        bool stuck = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] {
            stuck = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        shell.RunMessageLoop();
        QVERIFY(!stuck);
        QVERIFY(window.isNull());
        QVERIFY(!shell.window());
    }

    void closeBeforeTheLoopPostsNoQuit()
    {
        AppShell shell(*m_playback);
        QVERIFY(shell.LoadWindow());
        shell.window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shell.window());
        shell.RunMessageLoop(); // no window left: returns at once
        // Nor is a quit left waiting that would end the next loop early.
        QEventLoop loop;
        bool quitEarly = true;
        QTimer::singleShot(100, &loop, [&] {
            quitEarly = false;
            loop.quit();
        });
        loop.exec();
        QVERIFY(!quitEarly);
    }

    void toolkitDialogsSpeakChinese()
    {
        AppShell shell(*m_playback);
        shell.StartUp();
        QVERIFY(shell.LoadWindow());
        testing::ModalWatchdog watchdog(5000);
        QString caption;
        QStringList buttons, labels;
        testing::whenModalShows([&](QWidget* modal) {
            caption = modal->windowTitle();
            for (auto* button : modal->findChildren<QPushButton*>())
                buttons << button->text();
            for (auto* label : modal->findChildren<QLabel*>())
                labels << label->text();
            qobject_cast<QDialog*>(modal)->reject();
        });
        shell.FireEvent(shell.window()->control<QWidget>(QStringLiteral("按钮1")), 0, {});
        QCOMPARE(caption, QStringLiteral("打开"));
        QVERIFY2(buttons.contains(QStringLiteral("取消")), qPrintable(buttons.join(u',')));
        QVERIFY2(buttons.contains(QStringLiteral("打开(&O)")), qPrintable(buttons.join(u',')));
        QVERIFY2(labels.filter(QStringLiteral("文件")).size() >= 2, qPrintable(labels.join(u',')));
        // The message box's button, as in the window's error box.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tunaro"), QStringLiteral("x"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void busCommandsRunWhenAClickWouldAndHandOversWait()
    {
        using Command = MediaControl::Command;
        const QByteArray early = QFile::encodeName(QDir::temp().filePath(QStringLiteral("tunaro early.mp3")));
        const QByteArray file = QFile::encodeName(QDir::temp().filePath(QStringLiteral("tunaro no such file.mp3")));
        const QByteArray later = QFile::encodeName(QDir::temp().filePath(QStringLiteral("tunaro later.mp3")));
        const auto playing = [this] { return QByteArray::fromStdString(m_playback->currentFileName()); };
        testing::ModalWatchdog watchdog(5000);
        AppShell shell(*m_playback);
        MediaControl& bus = shell.commands();
        // Before the window: a file is kept for it, Play has nothing to play.
        QVERIFY(bus.openFile(early));
        QVERIFY(!bus.runCommand(Command::Play));

        // While the window is being built: nothing runs, the later file replaces the earlier.
        bool ranWhileLoading = true;
        struct Spy : QObject {
            std::function<void()> onShow;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::ShowToParent && watched->objectName() == QStringLiteral("按钮2"))
                    onShow();
                return false;
            }
        } spy;
        spy.onShow = [&] {
            QVERIFY(bus.openFile(file));
            ranWhileLoading = bus.runCommand(Command::Stop);
            ranWhileLoading = ranWhileLoading || m_playback->state() != PlaybackService::State::None;
        };
        qApp->installEventFilter(&spy);
        QVERIFY(shell.LoadWindow());
        qApp->removeEventFilter(&spy);
        QVERIFY(!ranWhileLoading);
        // Taken once the window is shown: in the box and played.
        auto* box = shell.window()->control<QLineEdit>(QStringLiteral("编辑框1"));
        QCOMPARE(box->text(), QFile::decodeName(file));
        QCOMPARE(playing(), file);

        // Once up: Stop removes the player; Play plays the box again.
        QVERIFY(bus.runCommand(Command::Stop));
        QCOMPARE(m_playback->state(), PlaybackService::State::None);
        QVERIFY(bus.runCommand(Command::PlayPause));
        QVERIFY(m_playback->state() != PlaybackService::State::None);

        // While the open dialog is up (its handler waiting in it): Stop does nothing, a file
        // waits until the dialog closes and then comes after its choice; Raise brings up the
        // dialog, not the window it blocks.
        bool stoppedUnderDialog = true, raisedUnderDialog = false;
        QWidget* activeAfterRaise = nullptr;
        QWidget* dialog = nullptr;
        testing::whenModalShows([&](QWidget* modal) {
            dialog = modal;
            stoppedUnderDialog = bus.runCommand(Command::Stop);
            QVERIFY(bus.openFile(later));
            raisedUnderDialog = bus.runCommand(Command::Raise);
            QCoreApplication::processEvents();
            activeAfterRaise = QApplication::activeWindow();
            QCOMPARE(box->text(), QFile::decodeName(file));
            qobject_cast<QDialog*>(modal)->reject();
        });
        shell.FireEvent(shell.window()->control<QWidget>(QStringLiteral("按钮1")), 0, {});
        QVERIFY(!stoppedUnderDialog);
        QVERIFY(raisedUnderDialog);
        QCOMPARE(activeAfterRaise, dialog);
        QCOMPARE(box->text(), QFile::decodeName(later));
        QCOMPARE(playing(), later);

        // A drop on the window fills the box without playing.
        QVERIFY(bus.runCommand(Command::Stop));
        QTemporaryDir dir;
        const QString dropped = QDir(dir.path()).filePath(QStringLiteral("拖 入.mp3"));
        QFile(dropped).open(QIODevice::WriteOnly);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.window(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.window(), &drop);
        QTRY_COMPARE(box->text(), dropped); // once the lookup off this thread says it is no folder
        QCOMPARE(m_playback->state(), PlaybackService::State::None);

        // Quit under the dialog waits for it to close, then closes the window as Escape does,
        // once the call has returned.
        QPointer<MainWindow> window = shell.window();
        testing::whenModalShows([&](QWidget* modal) {
            QVERIFY(bus.runCommand(Command::Quit));
            QTest::qWait(50);
            QVERIFY(window);
            qobject_cast<QDialog*>(modal)->reject();
        });
        shell.FireEvent(shell.window()->control<QWidget>(QStringLiteral("按钮1")), 0, {});
        QVERIFY(window);
        QTRY_VERIFY(window.isNull());
        // Ending: a file is refused, not kept for a window that will not come, so that the
        // start that sent it can open one of its own.
        QVERIFY(!bus.openFile(file));

        shell.ShutDown();
        QVERIFY(!bus.openFile(file));
        QVERIFY(!bus.runCommand(Command::Play));
        QVERIFY(!bus.runCommand(Command::Quit));
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
