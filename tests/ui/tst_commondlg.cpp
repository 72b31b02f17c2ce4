// The open-file dialog control: filter parsing, and Open driven through the real Qt dialog.

#include "RecordingSink.h"
#include "support/ModalWatch.h"
#include "ui/CommonDlg.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunaro;
using tunaro::testing::whenModalShows;

// Registers the vector type so that QTest::addColumn and QFETCH can carry a whole list of expected
// entries in one data-table cell.
Q_DECLARE_METATYPE(std::vector<CommonDlg::FilterEntry>)

namespace {

// Creates an empty file, or empties an existing one. A failed QVERIFY here returns only from this
// helper, and the calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Waits until the dialog up has been given its start, which is looked up off this thread.
void waitForStart(QWidget* modal)
{
    // The control is either the dialog's own parent or a child of that parent, when the dialog is
    // opened over the window that holds the control.
    QWidget* parent = modal->parentWidget();
    auto* control = qobject_cast<CommonDlg*>(parent);
    if (!control && parent)
        control = parent->findChild<CommonDlg*>();
    QVERIFY(control);
    QTRY_VERIFY_WITH_TIMEOUT(!control->startPending(), 10000);
}

// Answers the next file dialog with a typed name; ends the dialog by cancelling if it stays.
void answerWith(const QString& typed, bool* refused = nullptr)
{
    // The handler runs once the next modal widget shows, while Open is still blocked inside it.
    whenModalShows([typed, refused](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        waitForStart(modal);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // Types into the name box of the toolkit's own file dialog, found by its object name, as a
        // user would.
        edit->setText(typed);
        // A refused name opens a message box over the dialog: note it, close it, cancel.
        whenModalShows(
            [dialog, refused](QWidget* box) {
                // Refused is set only if the box is a message box and the file dialog is still
                // visible, meaning accept did not close it.
                if (refused)
                    *refused = qobject_cast<QMessageBox*>(box) != nullptr && dialog->isVisible();
                box->close();
                // Passing the dialog as the timer's context drops the cancel if the dialog is
                // destroyed first.
                QTimer::singleShot(50, dialog, &QDialog::reject);
            },
            dialog, 1000);
        // Invoked by name on the same thread, so accept runs at once, and the dialog's check of
        // the name runs with it.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Cancels the next file dialog, optionally recording the files it had selected when it opened,
// which is what Open preset.
void cancelNext(QStringList* initialSelection = nullptr)
{
    whenModalShows([initialSelection](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        waitForStart(modal);
        if (initialSelection)
            *initialSelection = dialog->selectedFiles();
        dialog->reject();
    });
}

} // namespace

// The file tree in m_dir is built once for all tests. The working directory and a fresh watchdog
// are reset around each test.
class TestCommonDlg : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Open may change the current directory, so this records the directory at start, and cleanup
    // restores it after every test.
    QString m_startDir;
    // A new watchdog is made for each test in init, and cleanup checks its fired flag before
    // deleting it.
    testing::ModalWatchdog* m_watchdog = nullptr;

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private slots:
    // song.mp3 and SONG.MP3 are separate files on a case-sensitive file system. The name with a
    // leading space and non-ASCII letters checks that typed names are not trimmed.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        touch(path("song.mp3"));
        touch(path("SONG.MP3"));
        touch(path("notes.txt"));
        touch(path(" 歌 曲.mp3"));
        QVERIFY(QDir(m_dir.path()).mkdir("sub"));
    }
    void init() { m_watchdog = new testing::ModalWatchdog; }
    void cleanup()
    {
        QVERIFY2(!m_watchdog->fired, "a dialog was left open");
        delete m_watchdog;
        QDir::setCurrent(m_startDir);
    }

    // Each row gives a bar-separated description and pattern list, an index, and the expected
    // entries and selected index. For example, in "A|*.a||*.x|B|*.b|" the empty description after
    // *.a stops parsing, so only A is kept. An index of -4 with two entries gives 0, and no
    // entries at all give -1.
    void parseFilter_data()
    {
        using Entries = std::vector<CommonDlg::FilterEntry>;
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("selected");
        // The full-width parentheses belong to the description and are kept exactly as written.
        const CommonDlg::FilterEntry mp3{"音频文件（*.mp3）", "*.mp3"};
        const CommonDlg::FilterEntry a{"A", "*.a"}, b{"B", "*.b;*.bb"};
        QTest::newRow("window's filter") << "音频文件（*.mp3）|*.mp3|" << 0 << Entries{mp3} << 0;
        QTest::newRow("empty") << "" << 0 << Entries{} << -1;
        QTest::newRow("white space only") << " \t " << 0 << Entries{} << -1;
        QTest::newRow("no closing bar") << "A|*.a|B|*.b;*.bb" << 0 << Entries{a, b} << 0;
        QTest::newRow("already ends in ||") << "A|*.a|B|*.b;*.bb||" << 1 << Entries{a, b} << 1;
        QTest::newRow("trailing white space") << "A|*.a|  \n" << 0 << Entries{a} << 0;
        QTest::newRow("empty description ends list") << "A|*.a||*.x|B|*.b|" << 0 << Entries{a} << 0;
        QTest::newRow("first description empty") << "|*.a|B|*.b|" << 0 << Entries{} << -1;
        QTest::newRow("negative index") << "A|*.a|B|*.b;*.bb|" << -4 << Entries{a, b} << 0;
        QTest::newRow("description without pattern") << "A" << 0 << Entries{{"A", ""}} << 0;
    }
    void parseFilter()
    {
        QFETCH(QString, filter);
        QFETCH(int, filterIndex);
        QFETCH(std::vector<CommonDlg::FilterEntry>, entries);
        QFETCH(int, selected);
        const CommonDlg::FilterList list = CommonDlg::parseFilter(filter, filterIndex);
        // Sizes are compared first, so the loop below reads only entries that exist in both lists.
        QCOMPARE(list.entries.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QCOMPARE(list.entries[i].description, entries[i].description);
            QCOMPARE(list.entries[i].pattern, entries[i].pattern);
        }
        QCOMPARE(list.selected, selected);
    }

    // Semicolon-separated patterns become space-separated inside parentheses after the
    // description, with their letter case unchanged.
    void patternsBecomeDialogFilters()
    {
        QCOMPARE(CommonDlg::nameFilterFor({"Audio", "*.mp3;*.MP2"}), QStringLiteral("Audio (*.mp3 *.MP2)"));
    }

    // Three Opens on one control. A cancel with no earlier choice leaves the name empty. An
    // accepted file sets the name and moves the current directory to the file's folder. A later
    // cancel keeps that name and leaves the directory alone.
    void confirmThenCancelKeepsThePath()
    {
        CommonDlg control;
        control.settings().filter = QStringLiteral("音频文件（*.mp3）|*.mp3|");

        cancelNext();
        QVERIFY(!control.Open());
        QVERIFY(control.fileName().isEmpty());

        answerWith(path("song.mp3"));
        QVERIFY(control.Open());
        QCOMPARE(control.fileName(), path("song.mp3"));
        // The folder's change is made off this thread, a moment later.
        QTRY_COMPARE(QDir::currentPath(), QDir(m_dir.path()).canonicalPath());

        // Resets the directory so that the final check shows the cancelled Open did not move it.
        QDir::setCurrent(m_startDir);
        QStringList initial;
        cancelNext(&initial);
        QVERIFY(!control.Open());
        // The dialog opens with the previously chosen file already selected.
        QCOMPARE(initial, QStringList{path("song.mp3")});
        QCOMPARE(control.fileName(), path("song.mp3"));
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    // A bare name is resolved against initialDirectory. An upper-case name passes the lower-case
    // *.mp3 filter. A full path of another type is accepted despite the filter. Leading spaces
    // stay part of the name.
    void typedNamesAreAccepted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare name in shown folder") << "SONG.MP3" << path("SONG.MP3");
        QTest::newRow("other type, full path") << path("notes.txt") << path("notes.txt");
        QTest::newRow("leading space, full path") << path(" 歌 曲.mp3") << path(" 歌 曲.mp3");
        QTest::newRow("leading space, bare name") << " 歌 曲.mp3" << path(" 歌 曲.mp3");
    }
    void typedNamesAreAccepted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        CommonDlg control;
        control.settings().filter = QStringLiteral("音频文件（*.mp3）|*.mp3|");
        control.settings().initialDirectory = m_dir.path();
        answerWith(typed);
        QVERIFY(control.Open());
        QCOMPARE(control.fileName(), expected);
    }

    // Each name points at nothing that exists. The last one checks that "song" is not completed to
    // the existing song.mp3.
    void missingNamesAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("no such file") << path("missing.mp3");
        QTest::newRow("no such folder") << path("nowhere/song.mp3");
        QTest::newRow("no extension added") << path("song");
    }
    void missingNamesAreRefused()
    {
        QFETCH(QString, typed);
        CommonDlg control;
        control.settings().initialDirectory = m_dir.path();
        bool refused = false;
        answerWith(typed, &refused);
        // Open returns false because the helper cancels the dialog once the refusal box has been
        // closed.
        QVERIFY(!control.Open());
        QVERIFY2(refused, "the dialog did not refuse the name and stay open");
        QVERIFY(control.fileName().isEmpty());
    }

    // The list view is expected to hold four rows: the three .mp3 names in any letter case and the
    // sub folder, with notes.txt filtered out.
    void patternMatchesAnyLetterCase()
    {
        CommonDlg control;
        control.settings().filter = QStringLiteral("音频文件（*.mp3）|*.mp3|");
        control.settings().initialDirectory = m_dir.path();
        QStringList listed;
        whenModalShows([&listed](QWidget* modal) {
            auto* view = modal->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(view);
            // The folder is read in the background; wait until its three entries are there.
            QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 4, 5000);
            for (int row = 0; row < 4; ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            qobject_cast<QDialog*>(modal)->reject();
        });
        control.Open();
        // Sorted because the order of the view's rows is the model's choice, not the test's.
        listed.sort();
        QCOMPARE(listed, (QStringList{" 歌 曲.mp3", "SONG.MP3", "song.mp3", "sub"}));
    }

    // Checks that the title, the selected filter (index 1 is B), the starting folder and the file
    // mode reach the dialog.
    void settingsReachTheDialog()
    {
        CommonDlg control;
        control.settings().filter = QStringLiteral("A|*.a|B|*.b|");
        control.settings().filterIndex = 1;
        control.settings().title = QStringLiteral("选择");
        control.settings().fileName = path("sub");
        QString title, selectedFilter, directory;
        // Value-initialised so that a dialog that never shows leaves a known mode.
        QFileDialog::FileMode mode{};
        whenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            waitForStart(modal);
            title = dialog->windowTitle();
            selectedFilter = dialog->selectedNameFilter();
            directory = dialog->directory().absolutePath();
            mode = dialog->fileMode();
            dialog->reject();
        });
        control.Open();
        QCOMPARE(title, QStringLiteral("选择"));
        // Only the start is checked, since the dialog decides how the pattern text after the
        // description is shown.
        QVERIFY2(selectedFilter.startsWith(QLatin1Char('B')), qPrintable(selectedFilter));
        QCOMPARE(directory, path("sub")); // a folder in fileName is where the dialog starts
        QCOMPARE(mode, QFileDialog::ExistingFile);
    }

    void noChangeDirectoryKeepsCurrentDirectory()
    {
        CommonDlg control;
        // With this set, an accepted file must leave the current directory where it was.
        control.settings().noChangeDirectory = true;
        answerWith(path("song.mp3"));
        QVERIFY(control.Open());
        QCOMPARE(control.fileName(), path("song.mp3"));
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    void pathsLongerThan259BytesAreReturned()
    {
        QString folder = m_dir.path();
        // Each added segment is 25 bytes in UTF-8, so the loop stops at the first length of 300
        // bytes or more.
        while (folder.toUtf8().size() < 300)
            folder += QStringLiteral("/长长的文件夹名字");
        // mkpath creates every missing level of the deep folder at once.
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/歌曲.mp3");
        touch(file);
        CommonDlg control;
        answerWith(file);
        QVERIFY(control.Open());
        QCOMPARE(control.fileName(), file);
    }

    // Opens the dialog from a control inside a real main window. While it is up, a click on
    // another button and an Escape are sent through the window system. Neither may reach the
    // window, and focus must return to the button that held it.
    void dialogIsModalAndFocusComesBack()
    {
        testing::RecordingSink sink;
        QPointer<MainWindow> window = MainWindow::create(mainWindowDescription(), sink);
        window->showControls();
        window->showAtPlace();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* button3 = window->control<QWidget>(QStringLiteral("按钮3"));
        button3->setFocus();
        QWidget* button2 = window->control<QWidget>(QStringLiteral("按钮2"));

        bool parentIsWindow = false;
        whenModalShows([&](QWidget* modal) {
            // Checks that the dialog is parented to the main window, so that it sits modally over
            // it.
            parentIsWindow = modal->parentWidget() == window;
            // Through the window system, as a user's click would come.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              button2->geometry().center());
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            qobject_cast<QDialog*>(modal)->reject();
        });
        window->control<CommonDlg>(QStringLiteral("通用对话框1"))->Open();
        QVERIFY(parentIsWindow);
        QVERIFY2(sink.events.empty(), "the window took a click while the dialog was open");
        // The QPointer goes null if the window was destroyed, for example by the Escape.
        QVERIFY(!window.isNull());
        // QTRY is used because focus comes back to the window only after the dialog has closed.
        QTRY_COMPARE(QApplication::focusWidget(), button3);

        // The same click once the dialog has gone does reach the button.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button2->geometry().center());
        // Exactly one event proves the earlier missing event was due to modality, not a misplaced
        // click.
        QCOMPARE(sink.events.size(), std::size_t{1});
        // QPointer does not own the window, so it is deleted here explicitly.
        delete window.data();
    }
};

// Supplies main, which creates the application object and runs each private slot in order, with
// init and cleanup around each one.
QTEST_MAIN(TestCommonDlg)
#include "tst_commondlg.moc"
