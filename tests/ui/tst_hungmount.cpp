// The window on a mount that stops answering (the FUSE file system gated_fs.py, with the
// lookup of a folder held): a file in that folder dropped on the window and confirmed in the
// open-file control leaves the window answering, its clicks handled and the dialog shown, while
// the lookups are held; once they are let go the drop is handed on and the current folder moves.
// Skipped where FUSE is not available.

#include "RecordingSink.h"
#include "support/ModalWatch.h"
#include "ui/CommonDlg.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunaro;

class TestHungMount : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_fs;
    QString m_startDir;

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QString log() const
    {
        QFile file(path("control/log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void hold(bool held)
    {
        if (!held) {
            QFile::remove(path("control/sub.hang"));
            return;
        }
        QFile file(path("control/sub.hang"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("getattr");
    }

private slots:
    void initTestCase()
    {
        const bool fuse = QFile::exists("/dev/fuse") && !QStandardPaths::findExecutable("fusermount").isEmpty()
                          && QProcess::execute("/usr/bin/python3", {"-c", "import fusepy"}) == 0;
        if (!fuse)
            QSKIP("FUSE is not available here (/dev/fuse, fusermount and the fusepy module are needed)");
        m_startDir = QDir::currentPath();
        QVERIFY(QDir().mkpath(path("source/sub")) && QDir().mkpath(path("mount")) && QDir().mkpath(path("control")));
        QFile song(path("source/sub/歌 曲.mp3"));
        QVERIFY(song.open(QIODevice::WriteOnly));
        m_fs.start("/usr/bin/python3", {TUNARO_GATED_FS, path("source"), path("mount"), path("control")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("mount/sub/歌 曲.mp3")), 20000);
    }

    void cleanupTestCase()
    {
        if (m_fs.state() == QProcess::NotRunning)
            return;
        hold(false);
        QDir::setCurrent(m_startDir); // a folder in use keeps the mount
        // The file system unmounts itself when told to end; what it leaves goes too.
        m_fs.terminate();
        QVERIFY(m_fs.waitForFinished(10000));
        QProcess::execute("fusermount", {"-u", "-q", path("mount")});
    }

    void theWindowAnswersWhileALookupIsHeld()
    {
        testing::RecordingSink sink;
        QPointer<MainWindow> window = MainWindow::create(mainWindowDescription(), sink);
        QVERIFY(window);
        window->showControls();
        window->showAtPlace();
        const QString file = path("mount/sub/歌 曲.mp3");
        hold(true);

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(200, 64), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(200, 64), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
        auto* dialog = window->control<CommonDlg>(QStringLiteral("通用对话框1"));
        dialog->confirm(file);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("hung getattr sub"), 10000);

        // Held: the window takes a click, and the dialog comes up (elsewhere) and closes.
        QWidget* button = window->control<QWidget>(QStringLiteral("按钮2"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(sink.events.size(), std::size_t{1});
        testing::ModalWatchdog watchdog(10000);
        bool shown = false;
        testing::whenModalShows([&shown](QWidget* modal) {
            shown = true;
            qobject_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(!dialog->Open());
        QVERIFY(shown);
        QVERIFY(sink.droppedFiles.empty());
        QCOMPARE(QDir::currentPath(), m_startDir);

        // Let go: the drop is handed on and the current folder is the file's.
        hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(sink.droppedFiles, std::vector<QString>{file}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir::currentPath(), path("mount/sub"), 10000);
        QDir::setCurrent(m_startDir);
        delete window.data();
    }
};

QTEST_MAIN(TestHungMount)
#include "tst_hungmount.moc"
