// A frame's way from the animation thread to the box: straight onto the window through a
// painter (a double here), or into the box's canvas; and what a paint draws after either.

#include "ui/FrameHandoff.h"
#include "x11/WindowFramePainter.h"

#include <QPainter>
#include <QTest>
#include <QWindow>

#include <vector>

using namespace tunaro;

namespace {

struct Put {
    QPoint at;
    QImage image;
};

// Records what is put; the window it says it draws on is the one it was made for.
class RecordingPainter final : public WindowFramePainter {
public:
    RecordingPainter(WId window, std::vector<Put>& puts) : m_window(window), m_puts(puts) {}
    WId window() const override { return m_window; }
    bool put(QPoint at, const QImage& image) override
    {
        m_puts.push_back({at, image.copy()});
        return true;
    }

private:
    WId m_window;
    std::vector<Put>& m_puts;
};

QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What a paint of a 10 x 6 area leaves: the face (blue) around the picture's place.
QImage painted(FrameHandoff& frames, QRect target)
{
    QImage out(10, 6, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    frames.paint(painter, QRegion(out.rect()), target, true, QColor(Qt::blue));
    return out;
}

constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff00ff00;
constexpr QRgb kBlue = 0xff0000ff;

} // namespace

class TestFrameHandoff : public QObject {
    Q_OBJECT
private slots:
    void framesGoStraightToTheWindowOnlyWhileAllowed()
    {
        QWindow window;
        window.create();
        std::vector<Put> puts;
        FrameHandoff frames;
        frames.direct().setPainterFactory(
            [&puts](QWindow& w) { return std::make_unique<RecordingPainter>(w.winId(), puts); });

        // Scaled to the place and put there; a paint then draws that frame, though no canvas
        // holds it, at whatever size the box has by then.
        frames.direct().retarget(&window, QRect(3, 2, 4, 2), true);
        QVERIFY(frames.take(filled({8, 4}, kRed)));
        QCOMPARE(puts.size(), std::size_t(1));
        QCOMPARE(puts[0].at, QPoint(3, 2));
        QCOMPARE(puts[0].image, filled({4, 2}, kRed));
        QVERIFY(frames.isNewestOnlyOnWindow());
        QImage shown = painted(frames, QRect(1, 1, 6, 3));
        QCOMPARE(shown.pixel(1, 1), kRed);
        QCOMPARE(shown.pixel(6, 3), kRed);
        QCOMPARE(shown.pixel(0, 0), kBlue);

        // Not wanted (hidden): into the canvas, which the next paint draws.
        frames.direct().retarget(&window, QRect(3, 2, 4, 2), false);
        QVERIFY(!frames.take(filled({8, 4}, kGreen)));
        QVERIFY(!frames.isNewestOnlyOnWindow());
        shown = painted(frames, QRect(3, 2, 4, 2));
        QCOMPARE(shown.pixel(3, 2), kGreen);
        QCOMPARE(shown.pixel(6, 3), kGreen);

        // A canvas already of the place's size needs no scaling and takes the toolkit's way.
        frames.direct().retarget(&window, QRect(3, 2, 8, 4), true);
        QVERIFY(!frames.take(filled({8, 4}, kRed)));

        // The native window going: nothing more reaches it.
        frames.direct().retarget(&window, QRect(3, 2, 4, 2), true);
        frames.direct().drop();
        QVERIFY(!frames.take(filled({8, 4}, kRed)));
        QCOMPARE(puts.size(), std::size_t(1));
        QCOMPARE(frames.framesShown(), std::uint64_t(4));
    }
};

QTEST_MAIN(TestFrameHandoff)
#include "tst_framehandoff.moc"
