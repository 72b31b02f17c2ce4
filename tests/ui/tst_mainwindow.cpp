// The window's controls, their look, and its keyboard rules, on the offscreen platform.

#include "RecordingSink.h"
#include "ui/ButtonControl.h"
#include "ui/CommonDlg.h"
#include "ui/EditBoxControl.h"
#include "ui/LabelControl.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tunaro;
using tunaro::testing::RecordingSink;

// Each test gets a window of its own: init() clears the sink and builds and shows a new window,
// and cleanup() deletes it. A test that closes the window leaves nothing shared with the next one.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Records what the window hands out: control events, dropped file names and destroyed windows.
    // init() resets it, so the counts checked in a test come from that test alone.
    RecordingSink m_sink;
    // A QPointer turns null when its window is destroyed. Tests can check for that after an Escape
    // close, and cleanup() then deletes a null pointer, which does nothing.
    QPointer<MainWindow> m_window;

    // Looks a control up by its object name through the window. It needs m_window to be live.
    QWidget* control(const QString& name) { return m_window->control<QWidget>(name); }
    // Gives an empty name when no widget has focus, so a focus check fails instead of
    // dereferencing null.
    QString focusedName() const
    {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QString();
    }
    void showWindow()
    {
        m_window = MainWindow::create(mainWindowDescription(), m_sink);
        QVERIFY(m_window);
        m_window->showControls();
        m_window->showAtPlace();
        // Keyboard focus only goes to an active window, so the focus and key tests need this wait
        // before they start.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

private slots:
    void init()
    {
        m_sink = {};
        showWindow();
    }
    // If the test already closed the window, data() is null and the delete has no effect.
    void cleanup() { delete m_window.data(); }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("className");
        // Places are in the window's client coordinates. Class names carry the tunaro:: namespace
        // because metaObject()->className() gives the qualified name. A PictureBox row's text is
        // never compared.
        QTest::newRow("标签1") << "标签1" << QRect(8, 48, 56, 32) << "音乐选择" << "tunaro::LabelControl";
        QTest::newRow("编辑框1") << "编辑框1" << QRect(64, 48, 248, 32) << "" << "tunaro::EditBoxControl";
        QTest::newRow("按钮1") << "按钮1" << QRect(320, 56, 48, 24) << "打开" << "tunaro::ButtonControl";
        QTest::newRow("按钮2") << "按钮2" << QRect(48, 112, 64, 24) << "播放" << "tunaro::ButtonControl";
        QTest::newRow("按钮3") << "按钮3" << QRect(160, 112, 56, 24) << "暂停" << "tunaro::ButtonControl";
        QTest::newRow("按钮4") << "按钮4" << QRect(256, 112, 56, 24) << "继续" << "tunaro::ButtonControl";
        QTest::newRow("图片框1") << "图片框1" << QRect(112, 144, 184, 72) << "" << "tunaro::PictureBox";
        QTest::newRow("标签2") << "标签2" << QRect(320, 184, 40, 24) << "-Oravek" << "tunaro::LabelControl";
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(QString, className);
        QWidget* widget = control(name);
        QVERIFY(widget);
        QCOMPARE(widget->metaObject()->className(), className);
        QCOMPARE(widget->geometry(), place);
        QVERIFY(widget->isVisible());
        QVERIFY(widget->isEnabled());
        // Only the cast that matches runs a text check. LabelControl is tried on its own because
        // it may not be a QAbstractButton or QLineEdit.
        if (auto* label = qobject_cast<LabelControl*>(widget))
            QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), text);
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QCOMPARE(edit->text(), text);
    }

    void windowSettings()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tunaro"));
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(m_window->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!m_window->windowIcon().isNull());
        // The offscreen platform draws a thin frame but states no margins for it: the client
        // area keeps the outer size, centred, and is never shrunk for a frame guessed at.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // For an 800 x 600 screen this gives a top-left of (210, 175): (800 - 380) / 2 and (600 -
        // 250) / 2.
        const QRect expected(screen.topLeft() + QPoint((screen.width() - 380) / 2,
                                                       (screen.height() - 250) / 2),
                             QSize(380, 250));
        QTRY_COMPARE(m_window->geometry(), expected);
        // Waits a little and checks again, so a late move or resize after the first match still
        // fails the test.
        QTest::qWait(100);
        QCOMPARE(m_window->geometry(), expected);
    }

    void dialogControlIsNeverShown()
    {
        auto* dialog = m_window->control<CommonDlg>(QStringLiteral("通用对话框1"));
        QVERIFY(dialog);
        QCOMPARE(dialog->geometry(), QRect(184, 16, 32, 24));
        // The dialog control has a place in the window but stays hidden even when asked to show.
        dialog->show();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->settings().filter, QStringLiteral("音频文件（*.mp3）|*.mp3|"));
        QCOMPARE(dialog->settings().filterIndex, 0);
        QVERIFY(dialog->fileName().isEmpty());
    }

    void stackingFollowsDescriptionOrder()
    {
        // Qt keeps children in stacking order, bottom first.
        QStringList bottomUp;
        // isWidgetType() drops children that are not widgets. The hidden 通用对话框1 still counts, in
        // the place its description gives it.
        for (QObject* child : m_window->children()) {
            if (child->isWidgetType())
                bottomUp << child->objectName();
        }
        const QStringList expected{"标签1", "编辑框1", "按钮1", "按钮2", "按钮3",
                                   "按钮4", "通用对话框1", "图片框1", "标签2"};
        QCOMPARE(bottomUp, expected);
    }

    void controlsKeepTheirPlacesOnResize()
    {
        // This makes the window smaller than its controls. 标签2 at x = 320 now lies outside the
        // 200-pixel width and must still keep its place.
        m_window->resize(200, 100);
        QTRY_COMPARE(m_window->size(), QSize(200, 100));
        QCOMPARE(control("标签2")->geometry(), QRect(320, 184, 40, 24));
        QCOMPARE(control("编辑框1")->geometry(), QRect(64, 48, 248, 32));
    }

    void tabCyclesBothWays()
    {
        // Focus starts in the edit box. The chain holds only the edit box and the four buttons,
        // and it wraps round after 按钮4.
        QCOMPARE(focusedName(), QStringLiteral("编辑框1"));
        const QStringList forward{"按钮1", "按钮2", "按钮3", "按钮4", "编辑框1"};
        for (const QString& expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusedName(), expected);
        }
        const QStringList backward{"按钮4", "按钮3", "按钮2", "按钮1", "编辑框1"};
        for (const QString& expected : backward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedName(), expected);
        }
        // Shift held with a plain Tab goes backwards as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), QStringLiteral("按钮4"));
        // Moving focus never fires a control event.
        QVERIFY(m_sink.events.empty());
    }

    void escapeCloses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("edit box") << "编辑框1" << Qt::KeyboardModifiers() << true;
        QTest::newRow("button") << "按钮3" << Qt::KeyboardModifiers() << true;
        // A keypad flag on its own still counts as a plain Escape. Shift, Ctrl or Alt makes it no
        // longer a close key.
        QTest::newRow("keypad flag only") << "按钮1" << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("shift") << "编辑框1" << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("ctrl") << "按钮2" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("alt") << "编辑框1" << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    }
    void escapeCloses()
    {
        QFETCH(QString, from);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, closes);
        control(from)->setFocus();
        QTest::keyClick(control(from), Qt::Key_Escape, modifiers);
        // Runs any pending deferred deletions. If the close was queued with deleteLater, m_window
        // is then already null for the comparison.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(m_window.isNull(), closes);
        QCOMPARE(m_sink.windowsDestroyed, closes ? 1 : 0);
    }

    void enterPressesNoButton()
    {
        // Both Return and keypad Enter are tried on every control that takes focus. Neither may
        // click a button or close the window.
        for (const char* name : {"编辑框1", "按钮1", "按钮2", "按钮3", "按钮4"}) {
            control(name)->setFocus();
            QTest::keyClick(control(name), Qt::Key_Return);
            QTest::keyClick(control(name), Qt::Key_Enter, Qt::KeypadModifier);
        }
        QVERIFY(m_sink.events.empty());
        QVERIFY(!m_window.isNull());
    }

    void buttonsFireTheirClick()
    {
        QTest::mouseClick(control("按钮2"), Qt::LeftButton);
        control("按钮4")->setFocus();
        QTest::keyClick(control("按钮4"), Qt::Key_Space);
        // The event number is 0 for both presses, whether the button was clicked with the mouse or
        // pressed with Space.
        const std::vector<std::pair<QString, int>> expected{{"按钮2", 0}, {"按钮4", 0}};
        QCOMPARE(m_sink.events, expected);
    }

    void focusComesBackOnReactivation()
    {
        // The focus is set before the window loses activation. Reactivation must bring it back to
        // 按钮3 rather than to the edit box.
        control("按钮3")->setFocus();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QCOMPARE(focusedName(), QStringLiteral("按钮3"));
    }

    void chineseTextsHaveAFont()
    {
        const QString texts = QStringLiteral("音乐选择打开播放暂停继续");
        bool covered = false;
        // The search stops at the first Simplified Chinese family that has every character. If no
        // family is listed, covered stays false and the check fails.
        for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
            const QFontMetrics metrics{QFont(family)};
            covered = std::all_of(texts.begin(), texts.end(),
                                  [&](QChar c) { return metrics.inFont(c); });
            if (covered)
                break;
        }
        QVERIFY2(covered, "no installed font draws the window's Chinese texts");
    }

    void labelCutsTextAtRightEdge()
    {
        // The label's picture equals the left part of the same text drawn in a wide label:
        // nothing elided, wrapped or shrunk.
        auto* narrow = qobject_cast<LabelControl*>(control("标签2"));
        // This is a precondition: if the text fitted, the comparison below would not show that it
        // gets cut.
        QVERIFY(narrow->fontMetrics().horizontalAdvance(narrow->text()) > narrow->width());
        LabelControl wide(narrow->text(), m_window);
        wide.setGeometry(0, 0, 200, narrow->height());
        const QImage cut = narrow->grab().toImage();
        // Crops the wide label's picture to the narrow label's size, so both images cover the same
        // left part of the text.
        const QImage whole = wide.grab().toImage().copy(0, 0, cut.width(), cut.height());
        // Both are converted to RGB32 so that a difference in image format alone does not fail the
        // comparison.
        QCOMPARE(cut.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32));

        const QColor face = m_window->palette().color(QPalette::Window);
        // The corner pixel shows the window's own face colour, so the label paints no background
        // of a different shade.
        QCOMPARE(cut.pixelColor(0, 0), face);
        int darkest = 255;
        for (int x = 0; x < cut.width(); ++x)
            for (int y = 0; y < cut.height(); ++y)
                darkest = std::min(darkest, qGray(cut.pixel(x, y)));
        QVERIFY2(darkest < 64, "label text is not drawn in black");
    }

    void labelTextIsReadWhereItIsDrawn()
    {
        // A screen reader's pointer over a character reads that character: each character's
        // rectangle and the offset at its centre agree, from the label's left edge on, in screen
        // coordinates. Past the text's end, and outside the label, there is no character.
        for (const char* name : {"标签1", "标签2"}) {
            // Converted from UTF-8 because the names are narrow string literals.
            auto* label = qobject_cast<LabelControl*>(control(QString::fromUtf8(name)));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            QVERIFY(iface);
            QAccessibleTextInterface* text = iface->textInterface();
            QVERIFY2(text, name);
            QCOMPARE(text->text(0, -1), label->text());
            QCOMPARE(text->characterCount(), label->text().size());
            const QRect shown(label->mapToGlobal(QPoint(0, 0)), label->size());
            // Character rectangles are in global coordinates, so the label's rectangle is mapped
            // to the screen before comparing.
            QCOMPARE(text->characterRect(0).left(), shown.left());
            QVERIFY(qAbs(text->characterRect(0).center().y() - shown.center().y()) <= 1);
            for (int i = 0; i < text->characterCount(); ++i) {
                const QRect place = text->characterRect(i);
                // Characters whose centre lies past the cut edge cannot be pointed at, so only
                // visible ones are checked.
                if (place.center().x() < shown.right())
                    QCOMPARE(text->offsetAtPoint(place.center()), i);
            }
            // One pixel left of the label is outside it and must read as no character.
            QCOMPARE(text->offsetAtPoint(shown.topLeft() - QPoint(1, 0)), -1);
        }
        // 音乐选择 leaves room on its right (with the fonts the window is drawn with).
        auto* label = qobject_cast<LabelControl*>(control("标签1"));
        const QRect shown(label->mapToGlobal(QPoint(0, 0)), label->size());
        const int end = label->fontMetrics().horizontalAdvance(label->text());
        // Checked only when at least one pixel of room is left after the text. end + 1 is the
        // first pixel clear of it.
        if (end + 1 < label->width()) {
            QCOMPARE(QAccessible::queryAccessibleInterface(label)->textInterface()->offsetAtPoint(
                         QPoint(shown.left() + end + 1, shown.center().y())), -1);
        }
    }

    void editBoxIsBlackOnWhiteWhateverTheTheme()
    {
        QPalette dark;
        dark.setColor(QPalette::Base, Qt::black);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Window, Qt::darkBlue);
        // The dark palette is in force only while the box is built. The box must still draw black
        // on white afterwards, whatever theme it was created under.
        QApplication::setPalette(dark);
        EditBoxControl box(m_window);
        QApplication::setPalette(QPalette());
        box.setGeometry(64, 48, 248, 32);
        box.writeText(QStringLiteral("WWWW"));
        box.show();
        const QImage image = box.grab().toImage();
        const QRect line = box.textLineRect();

        // One line as high as the font's, centred in the room inside the border.
        QCOMPARE(line.height(), box.fontMetrics().height());
        // For example, with a border of 2, a box height of 32 and a font height of 17, inner is 28
        // and the line must start at 2 + (28 - 17) / 2 = 7.
        const int inner = box.height() - 2 * EditBoxControl::borderWidth;
        QCOMPARE(line.top() - EditBoxControl::borderWidth, (inner - line.height()) / 2);

        bool sawText = false;
        // Only the area inside the border is scanned. Outside the text line every pixel must be
        // pure white, and inside it any non-white pixel must be a grey, such as the anti-aliased
        // edge of black text.
        for (int y = EditBoxControl::borderWidth; y < box.height() - EditBoxControl::borderWidth; ++y) {
            for (int x = EditBoxControl::borderWidth; x < box.width() - EditBoxControl::borderWidth; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (!line.contains(x, y)) {
                    QVERIFY2(c == Qt::white, qPrintable(QStringLiteral("band pixel %1,%2").arg(x).arg(y)));
                } else if (c != Qt::white) {
                    sawText = true;
                    QVERIFY(c.red() == c.green() && c.green() == c.blue()); // grey shades of black
                }
            }
        }
        // Makes sure the text was drawn at all, so a blank box cannot pass the loop above.
        QVERIFY(sawText);
    }

    void editBoxHidesSelectionWithoutFocus()
    {
        auto* box = m_window->control<EditBoxControl>(QStringLiteral("编辑框1"));
        box->writeText(QStringLiteral("/music/song.mp3"));
        box->setFocus();
        box->selectAll();
        const QColor highlight = box->palette().color(QPalette::Active, QPalette::Highlight);
        // A pixel exactly equal to the active highlight colour counts as the selection being
        // shown.
        auto showsHighlight = [&] {
            const QImage image = box->grab().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == highlight)
                        return true;
            return false;
        };
        QVERIFY(showsHighlight());

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!showsHighlight());
        // Deactivation only hides the selection; it does not clear it.
        QVERIFY(box->hasSelectedText()); // kept, only not shown
    }

    void editBoxTakesLongTextsCaretAtStart()
    {
        auto* box = m_window->control<EditBoxControl>(QStringLiteral("编辑框1"));
        // 70007 characters, longer than the 32767 that QLineEdit allows by default. The whole path
        // must still be taken.
        const QString path = QStringLiteral("/music/") + QString(70000, QLatin1Char('a'));
        box->writeText(path);
        QCOMPARE(box->text(), path);
        // Text written by the program leaves the caret at the start with nothing selected.
        QCOMPARE(box->cursorPosition(), 0);
        QVERIFY(!box->hasSelectedText());
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral(".mp3"));
        QCOMPARE(box->text(), path + QStringLiteral(".mp3"));
    }

    // taken means the drop is accepted and its name handed on. oneLocalName means the drag enter
    // is accepted before the folder check answers. The folder row shows the difference: entered,
    // then refused.
    void dropsTakeOneLocalFileOnly_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("oneLocalName");
        // This file itself, so the local-file rows point at a file that exists.
        const QString file = QFINDTESTDATA("tst_mainwindow.cpp");
        const QUrl local = QUrl::fromLocalFile(file);
        QTest::newRow("one local file") << QList<QUrl>{local} << QString() << true << true;
        QTest::newRow("one local file, also as text") << QList<QUrl>{local} << local.toString() << true << true;
        QTest::newRow("two local files") << QList<QUrl>{local, local} << QString() << false << false;
        QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.com/a.mp3")} << QString()
                                       << false << false;
        QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(QDir::tempPath())} << QString()
                                  << false << true;
        QTest::newRow("text only") << QList<QUrl>{} << file << false << false;
    }

    void dropsTakeOneLocalFileOnly()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(bool, oneLocalName);
        QMimeData data;
        // Urls and text are set only when present, so the text-only row offers no url list at all.
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        const QPoint at(200, 64); // over 编辑框1, which leaves drops to the window
        QVERIFY(!control(QStringLiteral("编辑框1"))->acceptDrops());

        // Whether the name is a folder is learnt off this thread: until then a drag of one local
        // file is taken; a folder is refused once that is known.
        const auto dragTaken = [&] {
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_window, &move);
            return move.isAccepted();
        };
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window, &enter);
        QCOMPARE(enter.isAccepted(), taken || oneLocalName); // refused: the cursor shows no drop
        QTRY_COMPARE(dragTaken(), taken);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window, &drop);
        QCOMPARE(drop.isAccepted(), taken);
        // The name is handed on asynchronously, so the test waits for it before comparing the
        // whole list.
        if (taken)
            QTRY_VERIFY(!m_sink.droppedFiles.empty());
        if (taken)
            QCOMPARE(m_sink.droppedFiles, std::vector<QString>{urls.front().toLocalFile()});
        else
            QVERIFY(m_sink.droppedFiles.empty());
        // A drop fires no control event, whether it is taken or not.
        QVERIFY(m_sink.events.empty()); // no handler ran
    }

    void aDropMadeBeforeTheLookupAnswersIsHandedOnOnceItDoes()
    {
        QTemporaryDir dir;
        // The file is never created. A name whose lookup finds nothing on disk is still handed on
        // once the answer arrives.
        const QString file = QDir(dir.path()).filePath(QStringLiteral("拖 入.mp3"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(200, 64), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window, &enter);
        QDropEvent drop(QPointF(200, 64), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window, &drop);
        QVERIFY(drop.isAccepted());
        // Right after the drop nothing has been handed on yet, because the answer has not been
        // delivered.
        QVERIFY(m_sink.droppedFiles.empty()); // the lookup's answer comes through the event loop
        QTRY_COMPARE(m_sink.droppedFiles.size(), std::size_t(1));
        QCOMPARE(m_sink.droppedFiles.front(), file);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
