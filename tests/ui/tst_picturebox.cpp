// 图片框1: where the picture goes, what a paint shows, the animation's life with the box, and
// the left-button press.

#include "assets/Assets.h"
#include "support/GifFixture.h"
#include "ui/PictureBox.h"

#include <QDialog>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <vector>

using namespace tunaro;
using fixture::Frame;
using fixture::makeGif;

namespace {

// An EventSink that records each call it gets and returns the answer the test has set. Leaving
// answer empty returns no value.
struct RecordingSink final : EventSink {
    struct Call {
        QObject* control;
        int eventNumber;
        std::vector<std::int32_t> arguments;
    };
    std::vector<Call> calls;
    std::optional<std::int32_t> answer;

    EventOutcome FireEvent(QObject* control, int eventNumber,
                           std::span<const std::int32_t> arguments) override
    {
        // The arguments are copied into a vector because the span only views the caller's data for
        // the length of the call.
        calls.push_back({control, eventNumber, {arguments.begin(), arguments.end()}});
        return {true, answer};
    }
};

// Counts the presses a child did not take.
struct Parent final : QWidget {
    // Counts only the presses that reached the parent, which are the presses the box let through.
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Columns of the box's image whose every pixel has the given colour.
QList<int> plainColumns(const QImage& image, QRgb colour)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        bool plain = true;
        // Stops at the first pixel that differs from the colour, so the column is not listed.
        for (int y = 0; y < image.height() && plain; ++y)
            plain = image.pixel(x, y) == colour;
        if (plain)
            columns << x;
    }
    return columns;
}

// A half-open range, so range(0, 3) gives 0, 1, 2. It is empty when to <= from.
QList<int> range(int from, int to)
{
    QList<int> values;
    for (int i = from; i < to; ++i)
        values << i;
    return values;
}

} // namespace

class TestPictureBox : public QObject {
    Q_OBJECT
private slots:
    void fitRect_data();
    void fitRect();
    void shippedPictureFillsTheMiddleOfTheBox();
    void animationRunsFromTheFirstPaintUntilTheBoxGoes();
    void animationKeepsRunningInAModalDialog();
    void stillPictureIsDrawnAtItsOwnSize();
    void badHeaderLeavesOnlyTheBackground_data();
    void badHeaderLeavesOnlyTheBackground();
    void leftPressGoesToTheEventSink();
    void smoothScalingAveragesTheAreaEachPixelCovers_data();
    void smoothScalingAveragesTheAreaEachPixelCovers();
    void hiddenBoxGetsNoFrames();
    void eachFrameReachesTheWindowInItsPlace();
};

void TestPictureBox::fitRect_data()
{
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    // Worked out: 340 x 258 scaled to a height of 72 gives a width of 340 * 72 / 258 = 94.9, cut
    // to 94, and an x of (184 - 94) / 2 = 45. The smaller row stays at its own size, at x = (200 -
    // 101) / 2 = 49 and y = (100 - 51) / 2 = 24. In the wide row, 400 x 100 becomes 184 x 46 at y
    // = 13.
    QTest::newRow("shipped picture in 图片框1") << QSize(184, 72) << QSize(340, 258) << QRect(45, 0, 94, 72);
    QTest::newRow("smaller: own size, centred") << QSize(200, 100) << QSize(101, 51) << QRect(49, 24, 101, 51);
    QTest::newRow("same size") << QSize(184, 72) << QSize(184, 72) << QRect(0, 0, 184, 72);
    QTest::newRow("wide") << QSize(184, 72) << QSize(400, 100) << QRect(0, 13, 184, 46);
    QTest::newRow("narrower but taller") << QSize(184, 72) << QSize(100, 200) << QRect(74, 0, 36, 72);
    // 300 x 50 fitted to a width of 100 gives a height of 16.7, cut to 16, at y = (100 - 16) / 2 =
    // 42. A zero-sized picture gives a null rect.
    QTest::newRow("lower but wider") << QSize(100, 100) << QSize(300, 50) << QRect(0, 42, 100, 16);
    QTest::newRow("no picture") << QSize(184, 72) << QSize(0, 0) << QRect();
}

void TestPictureBox::fitRect()
{
    QFETCH(QSize, box);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(PictureBox::fitRect(box, picture), expected);
}

void TestPictureBox::shippedPictureFillsTheMiddleOfTheBox()
{
    RecordingSink sink;
    PictureBox box(sink);
    box.resize(184, 72);
    box.setPicture(animatedPicture());
    // pictureSize is the picture's own size, not the fitted one.
    QCOMPARE(box.pictureSize(), QSize(340, 258));
    QSignalSpy frames(&box, &PictureBox::frameChanged);
    box.show();
    // Waits for a frame so the grab shows the picture and not just the background.
    QVERIFY(frames.wait(5000));

    const QImage shown = box.grab().toImage();
    const QRgb face = box.palette().color(QPalette::Window).rgb();
    // The 45-pixel strips either side show the button face, the 94 columns between do not.
    QCOMPARE(plainColumns(shown, face), range(0, 45) + range(139, 184));
}

void TestPictureBox::animationRunsFromTheFirstPaintUntilTheBoxGoes()
{
    RecordingSink sink;
    auto box = std::make_unique<PictureBox>(sink);
    box->resize(184, 72);
    box->setPicture(animatedPicture());
    QVERIFY(box->isAnimated());
    QVERIFY(!box->isAnimationStarted());
    QSignalSpy frames(box.get(), &PictureBox::frameChanged);
    // A box that is not yet shown gets no frames, even after a pause.
    QTest::qWait(100);
    QCOMPARE(frames.count(), 0);

    box->show();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 5000);
    QVERIFY(box->isAnimationStarted());

    QElapsedTimer stopping;
    stopping.start();
    // The box is destroyed while its animation is running, and the destruction is timed.
    box.reset();
    QVERIFY2(stopping.elapsed() < 2000, "the box must stop its animation promptly");
}

void TestPictureBox::animationKeepsRunningInAModalDialog()
{
    RecordingSink sink;
    QWidget window;
    window.resize(380, 250);
    PictureBox box(sink, &window);
    box.setGeometry(112, 144, 184, 72);
    box.setPicture(animatedPicture());
    window.show();
    QSignalSpy frames(&box, &PictureBox::frameChanged);
    QVERIFY(frames.wait(5000));

    // A plain dialog: the file dialog's own threads and Qt's image thread pool would be
    // ThreadSanitizer's noise here, and the nested event loop is what matters.
    QDialog dialog(&window);
    dialog.resize(200, 100);
    int framesInDialog = 0;
    // The connection is made from inside the dialog's own event loop. Only frames that arrive
    // while the dialog is visible are counted, and the fifth one closes it.
    QTimer::singleShot(0, &dialog, [&] {
        connect(&box, &PictureBox::frameChanged, &dialog, [&] {
            if (dialog.isVisible() && ++framesInDialog == 5)
                dialog.reject();
        });
    });
    QTimer::singleShot(10000, &dialog, &QDialog::reject); // ends the test if frames stop
    dialog.exec();
    QVERIFY2(framesInDialog >= 5, "frames went on while the dialog was open");
}

void TestPictureBox::stillPictureIsDrawnAtItsOwnSize()
{
    RecordingSink sink;
    PictureBox box(sink);
    box.resize(8, 4);
    // With a 2 x 1 picture in an 8 x 4 box, fitting at its own size gives x = (8 - 2) / 2 = 3 and
    // y = (4 - 1) / 2 = 1. So only (3, 1) and (4, 1) differ from the face colour.
    box.setPicture(makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RG", 0}}));
    QVERIFY(!box.isAnimated());
    box.show();
    const QRgb face = box.palette().color(QPalette::Window).rgb();
    // Two grabs, so the second paint, which is no longer the first, must draw the same pixels.
    for (int paint = 0; paint < 2; ++paint) {
        const QImage shown = box.grab().toImage();
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const QRgb expected = y != 1 ? face : x == 3 ? 0xffff0000 : x == 4 ? 0xff00ff00 : face;
                QCOMPARE(shown.pixel(x, y), expected);
            }
        }
    }
}

void TestPictureBox::badHeaderLeavesOnlyTheBackground_data()
{
    QTest::addColumn<QByteArray>("data");
    // Two header bytes of the shipped picture are changed, so the header no longer reads as GIF87a
    // or GIF89a.
    QByteArray notQuite = animatedPicture();
    notQuite[4] = '8';
    notQuite[5] = 'b';
    QTest::newRow("GIF8b") << notQuite;
    QTest::newRow("header alone") << QByteArray("GIF89a");
    QTest::newRow("empty") << QByteArray();
}

void TestPictureBox::badHeaderLeavesOnlyTheBackground()
{
    QFETCH(QByteArray, data);
    RecordingSink sink;
    PictureBox box(sink);
    box.resize(184, 72);
    box.setPicture(data);
    QVERIFY(!box.isAnimated());
    QCOMPARE(box.pictureSize(), QSize());
    box.show();
    const QImage shown = box.grab().toImage();
    // Every one of the 184 columns is plain background, so nothing of a failed picture is painted.
    QCOMPARE(plainColumns(shown, box.palette().color(QPalette::Window).rgb()), range(0, 184));
}

void TestPictureBox::leftPressGoesToTheEventSink()
{
    RecordingSink sink;
    Parent parent;
    parent.resize(300, 200);
    auto* box = new PictureBox(sink, &parent);
    box->setGeometry(10, 10, 184, 72);
    parent.show();

    // A handler that gives back 0 takes the press; otherwise it goes on as usual.
    sink.answer = 0;
    // Answer 0 takes the press, so the parent must not get it.
    QTest::mousePress(box, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, {30, 20});
    QCOMPARE(parent.presses, 0);
    sink.answer.reset();
    QTest::mousePress(box, Qt::LeftButton, Qt::ShiftModifier, {5, 6});
    QCOMPARE(parent.presses, 1);
    // A right-button press is not reported, which is why only two calls are recorded.
    QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, {5, 6});

    QCOMPARE(sink.calls.size(), std::size_t(2));
    QCOMPARE(sink.calls[0].control, box);
    QCOMPARE(sink.calls[0].eventNumber, -1);
    // The event number is -1. The arguments are x and y in the box followed by a modifier value: 5
    // for Ctrl+Alt and 2 for Shift.
    QCOMPARE(sink.calls[0].arguments, (std::vector<std::int32_t>{30, 20, 5}));
    QCOMPARE(sink.calls[1].arguments, (std::vector<std::int32_t>{5, 6, 2}));
}

void TestPictureBox::smoothScalingAveragesTheAreaEachPixelCovers_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("the shipped picture in the window's box") << QSize(340, 258) << QSize(94, 72);
    QTest::newRow("halved exactly") << QSize(64, 32) << QSize(32, 16);
    QTest::newRow("one column and row") << QSize(7, 5) << QSize(1, 1);
    QTest::newRow("a little smaller, odd sizes") << QSize(101, 67) << QSize(97, 61);
    QTest::newRow("enlarged") << QSize(3, 2) << QSize(7, 5);
}

void TestPictureBox::smoothScalingAveragesTheAreaEachPixelCovers()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QImage source(from, QImage::Format_RGB32);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x)
            source.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + 3 * y) % 256, (x ^ y) * 29 % 256));
    // The third argument of PictureBox::scaled is given as true.
    const QImage scaled = PictureBox::scaled(source, to, true);
    QCOMPARE(scaled.size(), to);

    // Each target pixel: the mean of the source area under it, every source pixel weighted by
    // the part of it inside that area.
    const double sx = double(from.width()) / to.width();
    const double sy = double(from.height()) / to.height();
    int worst = 0;
    for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
            double sum[3] = {};
            // The loop starts at the source row the area begins in and stops at its end. The
            // height bound guards against floating-point overshoot past the last row.
            for (int j = int(y * sy); j < from.height() && j < (y + 1) * sy; ++j) {
                const double wy = std::min<double>(j + 1, (y + 1) * sy) - std::max<double>(j, y * sy);
                for (int i = int(x * sx); i < from.width() && i < (x + 1) * sx; ++i) {
                    const double w = wy * (std::min<double>(i + 1, (x + 1) * sx) - std::max<double>(i, x * sx));
                    const QRgb p = source.pixel(i, j);
                    sum[0] += w * qRed(p);
                    sum[1] += w * qGreen(p);
                    sum[2] += w * qBlue(p);
                }
            }
            const QRgb got = scaled.pixel(x, y);
            const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(channels[c] - int(std::lround(sum[c] / (sx * sy)))));
        }
    }
    QVERIFY2(worst <= 1, qPrintable(QString("a channel is %1 away from the area's mean").arg(worst)));
}

void TestPictureBox::hiddenBoxGetsNoFrames()
{
    RecordingSink sink;
    QWidget window;
    window.resize(200, 100);
    auto* box = new PictureBox(sink, &window);
    box->resize(184, 72);
    box->setPicture(animatedPicture());
    QSignalSpy frames(box, &PictureBox::frameChanged);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 5000);

    box->hide();
    // The first pause lets a frame already under way arrive before the count is cleared.
    QTest::qWait(100);
    frames.clear();
    QTest::qWait(300);
    // A frame under way when the box was hidden may still come, on a slow machine this late;
    // an animation left running would bring about seven.
    QVERIFY2(frames.count() <= 1, qPrintable(QString::number(frames.count())));

    box->show();
    // Showing the box again starts the frames again.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 5000);
}

// The fitted picture is 6 x 3 at x = 2 in the 10 x 3 box, so at (17, 8) in the window. The grab
// from (14, 7) adds a one-pixel margin, which puts the picture at x 3 to 8 and y 1 to 3 of the
// grabbed image.
void TestPictureBox::eachFrameReachesTheWindowInItsPlace()
{
    // Red and green frames in turn, 8 x 4, shrunk to 6 x 3 in the middle of a 10 x 3 box. The
    // screen's copy of the window is what the frames' repaints left there, unlike grab(),
    // which paints the whole box afresh.
    RecordingSink sink;
    QWidget window;
    window.resize(40, 20);
    auto* box = new PictureBox(sink, &window);
    box->setGeometry(15, 8, 10, 3);
    const std::string red(32, 'R');
    const std::string green(32, 'G');
    box->setPicture(makeGif({8, 4}, {Frame{{0, 0, 8, 4}, red, 2}, Frame{{0, 0, 8, 4}, green, 2}}));
    const QRgb face = box->palette().color(QPalette::Window).rgb();
    window.show();

    QSet<QRgb> shown;
    QStringList wrong;
    connect(box, &PictureBox::frameChanged, &window, [&] {
        const QImage screen =
            window.screen()->grabWindow(window.winId(), 14, 7, 12, 5).toImage().convertToFormat(QImage::Format_RGB32);
        // The picture's top-left pixel tells which frame is on screen, and the rest of the picture
        // must match it.
        const QRgb picture = screen.pixel(3, 1);
        shown << picture;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const bool inPicture = x >= 3 && x < 9 && y >= 1 && y < 4;
                const QRgb expected = inPicture ? picture : face;
                if (screen.pixel(x, y) != expected)
                    wrong << QString("(%1, %2) is %3").arg(x).arg(y).arg(screen.pixel(x, y), 8, 16);
            }
        }
    });
    // Stops once both colours have been seen, or as soon as a pixel is wrong.
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2 || !wrong.isEmpty(), 5000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    // Exactly red and green are seen. A mixed or stale colour would add a third value.
    QCOMPARE(shown, (QSet<QRgb>{0xffff0000, 0xff00ff00}));
}

QTEST_MAIN(TestPictureBox)
#include "tst_picturebox.moc"
