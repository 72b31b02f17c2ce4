// 图片框1 on a real X display (the one scripts/services.sh starts): frames put straight onto the
// window reach the screen in the picture's place without the user-interface thread repainting
// them, and none are put while the window is minimised.

#include "support/GifFixture.h"
#include "ui/PictureBox.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <set>

using namespace tunaro;
using fixture::Frame;
using fixture::makeGif;

namespace {

struct NoHandlers final : EventSink {
    EventOutcome FireEvent(QObject*, int, std::span<const std::int32_t>) override { return {}; }
};

constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff00ff00;

// Red and green frames in turn, 8 x 4, each shown for 20 ms.
QByteArray redGreen()
{
    return makeGif({8, 4}, {Frame{{0, 0, 8, 4}, std::string(32, 'R'), 2},
                            Frame{{0, 0, 8, 4}, std::string(32, 'G'), 2}});
}

// What the server holds of the box and a pixel around it: the picture's colour (or 0 when its
// place is not of one colour), and every pixel that is neither it inside the picture's place
// nor the button face outside it.
struct ScreenCheck {
    QRgb picture = 0;
    QStringList wrong;
};

ScreenCheck readScreen(QWidget& window, PictureBox& box)
{
    const QRect around = QRect(box.mapTo(&window, QPoint(0, 0)), box.size()).adjusted(-1, -1, 1, 1);
    const QRect picture = PictureBox::fitRect(box.size(), box.pictureSize())
                              .translated(box.mapTo(&window, QPoint(0, 0)) - around.topLeft());
    const QImage screen = window.screen()
                              ->grabWindow(window.winId(), around.x(), around.y(), around.width(), around.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QRgb face = box.palette().color(QPalette::Window).rgb();
    ScreenCheck check;
    check.picture = screen.pixel(picture.topLeft());
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb expected = picture.contains(x, y) ? check.picture : face;
            if (screen.pixel(x, y) != expected)
                check.wrong << QString("(%1, %2) is %3").arg(x).arg(y).arg(screen.pixel(x, y), 8, 16);
        }
    }
    return check;
}

// Reads the screen after each of the next frames the box counts, until both colours have been
// seen at least twice; fails on any wrong pixel.
void expectFramesOnScreen(QWidget& window, PictureBox& box)
{
    std::multiset<QRgb> seen;
    QStringList wrong;
    std::uint64_t last = box.framesShown();
    QElapsedTimer waited;
    waited.start();
    while ((seen.count(kRed) < 2 || seen.count(kGreen) < 2) && wrong.isEmpty() && waited.elapsed() < 5000) {
        QTest::qWait(5);
        if (box.framesShown() == last)
            continue;
        last = box.framesShown();
        // The frame counted may be still on its way to the server: a round trip of the grab's
        // own orders it after the put, as both use the same connection.
        const ScreenCheck check = readScreen(window, box);
        seen.insert(check.picture);
        wrong << check.wrong;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    QVERIFY2(seen.count(kRed) >= 2 && seen.count(kGreen) >= 2,
             qPrintable(QString("red %1 times, green %2").arg(seen.count(kRed)).arg(seen.count(kGreen))));
    for (const QRgb colour : seen)
        QVERIFY2(colour == kRed || colour == kGreen, qPrintable(QString::number(colour, 16)));
}

} // namespace

class TestDirectFrames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
    }

    void framesReachTheScreenInThePicturesPlace()
    {
        NoHandlers sink;
        QWidget window;
        window.resize(40, 20);
        auto* box = new PictureBox(sink, &window);
        box->setGeometry(15, 8, 10, 3); // the picture shrunk to 6 x 3 in the middle
        box->setPicture(redGreen());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(box->framesShown() >= 3, 5000);

        // Not through the user-interface thread: no repaint is asked for a frame.
        QSignalSpy repainted(box, &PictureBox::frameChanged);
        const std::uint64_t before = box->framesShown();
        expectFramesOnScreen(window, *box);
        QVERIFY(box->framesShown() - before >= 4);
        QCOMPARE(repainted.count(), 0);

        // Moved and made narrower: 6 x 3 again, now at the left of a 16 x 3 box.
        box->setGeometry(5, 4, 16, 3);
        QTest::qWait(50);
        expectFramesOnScreen(window, *box);

        // A paint (here of the whole window) draws the frame that went to the window last.
        window.repaint();
        const ScreenCheck painted = readScreen(window, *box);
        QVERIFY2(painted.wrong.isEmpty(), qPrintable(painted.wrong.join(", ")));
    }

    void nothingIsPutWhileTheWindowIsMinimised()
    {
        NoHandlers sink;
        QWidget window;
        window.resize(40, 20);
        auto* box = new PictureBox(sink, &window);
        box->setGeometry(15, 8, 10, 3);
        box->setPicture(redGreen());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(box->framesShown() >= 3, 5000);

        window.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!window.windowHandle()->isExposed(), 3000);
        QTest::qWait(100);
        const std::uint64_t minimised = box->framesShown();
        QTest::qWait(300);
        // A frame under way as the window went may still come; a running animation would
        // bring fifteen.
        QVERIFY2(box->framesShown() - minimised <= 1, qPrintable(QString::number(box->framesShown() - minimised)));

        window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        expectFramesOnScreen(window, *box);
    }
};

int main(int argc, char** argv)
{
    // With no X server to talk to, the toolkit would end the process before the test could say
    // it skips: it runs on the offscreen platform then, and skips.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(probe))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        xcb_disconnect(probe);
    }
    QApplication app(argc, argv);
    TestDirectFrames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_directframes.moc"
