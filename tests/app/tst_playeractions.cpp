// The button handlers against the real edit box, dialog control and playback service, the
// service playing into the fake audio device.

#include "app/PlayerActions.h"
#include "filename/FileName.h"
#include "service/PlaybackService.h"
#include "support/ModalWatch.h"
#include "testing/FakeAudioDevice.h"
#include "ui/CommonDlg.h"
#include "ui/EditBoxControl.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace tunaro;
using tunaro::testing::whenModalShows;

class TestPlayerActions : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<FakeAudioDevice::Controller> m_device;
    std::unique_ptr<PlaybackService> m_playback;
    std::unique_ptr<QWidget> m_window;
    EditBoxControl* m_editBox = nullptr;
    CommonDlg* m_dialog = nullptr;
    std::unique_ptr<PlayerActions> m_actions;
    QTemporaryDir m_dir;
    QString m_startDir;
    std::unique_ptr<testing::ModalWatchdog> m_watchdog;

    void openAnswering(const QString& file) // empty: cancel
    {
        whenModalShows([this, file](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            // Given its start once that is known to answer, which is looked up off this thread.
            QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->startPending(), 10000);
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        m_actions->openClicked();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        // Leading and inner spaces and Chinese letters: the name must reach the service as typed.
        QVERIFY(QFile::copy(QStringLiteral(TUNARO_TONE_MP3), QDir(m_dir.path()).filePath(" 歌 曲.mp3")));
    }

    void init()
    {
        m_device = std::make_shared<FakeAudioDevice::Controller>();
        m_playback = std::make_unique<PlaybackService>(m_device->factory());
        m_window = std::make_unique<QWidget>();
        m_editBox = new EditBoxControl(m_window.get());
        m_dialog = new CommonDlg(m_window.get());
        m_dialog->settings().filter = QStringLiteral("音频文件（*.mp3）|*.mp3|");
        m_actions = std::make_unique<PlayerActions>(*m_editBox, *m_dialog, *m_playback);
        m_watchdog = std::make_unique<testing::ModalWatchdog>();
    }

    void cleanup()
    {
        QVERIFY2(!m_watchdog->fired, "a dialog was left open");
        m_watchdog.reset();
        m_actions.reset();
        m_window.reset();
        m_playback.reset();
        QDir::setCurrent(m_startDir);
    }

    void openThenCancelEmptiesTheBox()
    {
        m_editBox->writeText(QStringLiteral("typed by hand.mp3"));
        openAnswering({});
        QCOMPARE(m_editBox->text(), QString());
    }

    void openThenCancelRestoresTheLastChosenPath()
    {
        const QString chosen = QDir(m_dir.path()).filePath(" 歌 曲.mp3");
        openAnswering(chosen);
        QCOMPARE(m_editBox->text(), chosen);
        QCOMPARE(m_editBox->cursorPosition(), 0);

        m_editBox->writeText(m_editBox->text() + QStringLiteral("x"));
        openAnswering({});
        QCOMPARE(m_editBox->text(), chosen);
    }

    void playPassesTheTextAsTyped()
    {
        using namespace std::chrono_literals;
        // A relative name with its spaces, resolved against the current directory.
        QDir::setCurrent(m_dir.path());
        m_editBox->writeText(QStringLiteral(" 歌 曲.mp3"));
        // Held in the device until the pause has been seen there: a pause that comes while the
        // device is still opening holds the audio before it reaches the device, and one that
        // comes after the last buffer finds nothing left to pause.
        m_device->setMode(FakeAudioDevice::Controller::Mode::OnCommand);
        m_actions->playClicked();
        QVERIFY(m_device->waitForQueued(1, 10s));
        QCOMPARE(m_device->opens(), 1);
        // Made absolute once, at the click: what the player and the desktop see.
        QCOMPARE(QString::fromStdString(m_playback->currentFileName()),
                 QDir(QDir::currentPath()).filePath(" 歌 曲.mp3"));
        QCOMPARE(m_device->format()->sampleRate, 22050);

        m_actions->pauseClicked();
        QVERIFY(m_device->paused());
        m_actions->resumeClicked();
        QVERIFY(!m_device->paused());
        m_device->setMode(FakeAudioDevice::Controller::Mode::Immediate);

        // Trimmed, the name would find this file; as typed it names none, so nothing plays.
        m_editBox->writeText(QStringLiteral(" 歌 曲.mp3 "));
        QVERIFY(QFile::copy(QStringLiteral(" 歌 曲.mp3"), QStringLiteral("歌 曲.mp3")));
        m_actions->playClicked();
        QVERIFY(m_device->waitFor([&] { return !m_device->isOpen(); }, 10s));
        QTest::qWait(200);
        QCOMPARE(m_device->opens(), 1);
    }

    void playWithEmptyBoxOnlyStops()
    {
        using namespace std::chrono_literals;
        m_editBox->writeText(QDir(m_dir.path()).filePath(" 歌 曲.mp3"));
        m_actions->playClicked();
        QVERIFY(m_device->waitFor([&] { return m_device->isOpen(); }, 10s));
        m_editBox->writeText({});
        m_actions->playClicked();
        // Closed a moment later, by the playback service's retiring thread.
        QVERIFY(m_device->waitFor([&] { return !m_device->isOpen(); }, 10s));
        QCOMPARE(m_device->opens(), 1);
    }

    void pauseAndResumeWithNothingPlayingDoNothing()
    {
        m_actions->pauseClicked();
        m_actions->resumeClicked();
        QCOMPARE(m_device->opens(), 0);
        QCOMPARE(m_device->pauses(), 0);
    }

    void pictureBoxPressGivesBackNoValue()
    {
        const std::int32_t args[] = {10, 20, 1};
        QVERIFY(!m_actions->run(Handler::PictureBoxPressed, args).has_value());
        QVERIFY(!m_actions->run(Handler::PictureBoxPressed, {}).has_value());
    }

    void aDroppedFileIsTakenAsAConfirmedOpenWithoutPlaying()
    {
        const QString file = QDir(m_dir.path()).filePath(" 歌 曲.mp3");
        m_editBox->writeText(QStringLiteral("typed by hand.mp3"));
        m_actions->fileDropped(file);
        QCOMPARE(m_editBox->text(), file);
        QCOMPARE(m_dialog->fileName(), file);
        QTRY_COMPARE(QDir::currentPath(), QDir(m_dir.path()).canonicalPath()); // as the dialog does
        QCOMPARE(m_playback->state(), PlaybackService::State::None);
        // The dialog then starts from the dropped file, and a cancel keeps it.
        openAnswering({});
        QCOMPARE(m_editBox->text(), file);
    }

    void aFileFromOutsidePlaysAsTheBoxWouldAndStopRemovesIt()
    {
        const QString file = QDir(m_dir.path()).filePath(" 歌 曲.mp3");
        m_actions->openPath(QFile::encodeName(file));
        QCOMPARE(m_editBox->text(), file);
        QCOMPARE(m_playback->state(), PlaybackService::State::Playing);
        QCOMPARE(QString::fromStdString(m_playback->currentFileName()), file);
        QVERIFY(m_device->waitFor([&] { return m_device->opens() == 1; }, std::chrono::seconds(10)));
        m_actions->stopRequested();
        QCOMPARE(m_playback->state(), PlaybackService::State::None);
        // Closed a moment later, by the playback service's retiring thread.
        QVERIFY(m_device->waitFor([&] { return !m_device->isOpen(); }, std::chrono::seconds(10)));
        QCOMPARE(m_editBox->text(), file); // the box keeps the file for the next 播放
    }

    void aNameNotInUtf8PlaysFromItsBytesWhileTheBoxShowsThem()
    {
        using namespace std::chrono_literals;
        // GBK bytes, as an old disk names its files: the box shows them as Chinese, whatever
        // the desktop's file-name settings (none here) say.
        qunsetenv("G_FILENAME_ENCODING");
        qunsetenv("G_BROKEN_FILENAMES");
        const QByteArray name = QFile::encodeName(m_dir.path()) + "/\xC4\xE3\xBA\xC3.mp3";
        std::filesystem::copy_file(TUNARO_TONE_MP3, name.toStdString());
        // QTemporaryDir removes by names read through QFile::decodeName, which do not name this one.
        const auto removed = qScopeGuard([&] { std::filesystem::remove(name.toStdString()); });
        m_actions->openPath(name);
        QCOMPARE(m_editBox->text(), m_dir.path() + QStringLiteral("/你好.mp3"));
        QCOMPARE(QByteArray::fromStdString(m_playback->currentFileName()), name);
        QVERIFY(m_device->waitFor([&] { return m_device->opens() == 1; }, 10s));
        m_actions->stopRequested();
        // 播放 plays the same bytes while the box holds the text made of them ...
        m_actions->playClicked();
        QCOMPARE(QByteArray::fromStdString(m_playback->currentFileName()), name);
        QVERIFY(m_device->waitFor([&] { return m_device->opens() == 2; }, 10s));
        // ... and the text as typed once it is changed.
        m_editBox->writeText(m_editBox->text() + QStringLiteral("x"));
        m_actions->playClicked();
        QCOMPARE(QString::fromStdString(m_playback->currentFileName()), FileName::shown(name) + QStringLiteral("x"));
    }
};

QTEST_MAIN(TestPlayerActions)
#include "tst_playeractions.moc"
