// Where the window's client area goes for the frames window managers draw.

#include "ui/WindowDescription.h"
#include "ui/WindowPlacement.h"

#include <QtTest>

#include <optional>

using namespace tunaro;

Q_DECLARE_METATYPE(std::optional<QMargins>)

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void controlsNeedTheirRoom()
    {
        // 打开's right edge and the picture box's bottom edge; the dialog control is never shown.
        QCOMPARE(mainWindowDescription().clientAreaNeeded(), QSize(368, 216));
    }

    void clientArea_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<std::optional<QMargins>>("frame");
        QTest::addColumn<QRect>("client");

        const QRect screen(0, 0, 1024, 768);
        // Thin frames: the outer size is kept, the frame centred.
        QTest::newRow("no frame stated") << screen << std::optional<QMargins>() << QRect(322, 259, 380, 250);
        QTest::newRow("no frame") << screen << std::optional<QMargins>(QMargins()) << QRect(322, 259, 380, 250);
        QTest::newRow("thin frame, title bar") << screen << std::optional<QMargins>(QMargins(5, 20, 5, 5))
                                               << QRect(327, 279, 370, 225);
        QTest::newRow("frame that leaves just the room")
            << screen << std::optional<QMargins>(QMargins(5, 29, 5, 5)) << QRect(327, 288, 370, 216);
        // Thick frames: the client keeps the controls' room, the outer size grows, and the
        // bigger frame is still centred.
        QTest::newRow("tall title bar") << screen << std::optional<QMargins>(QMargins(0, 37, 0, 0))
                                        << QRect(322, 294, 380, 216);
        QTest::newRow("wide sides") << screen << std::optional<QMargins>(QMargins(10, 10, 10, 10))
                                    << QRect(328, 269, 368, 230);
        // A screen that is not the first one, of odd size: integer division.
        QTest::newRow("second screen") << QRect(1024, 0, 1281, 1025) << std::optional<QMargins>(QMargins(5, 29, 5, 5))
                                       << QRect(1024 + 450 + 5, 387 + 29, 370, 216);
    }

    void clientArea()
    {
        QFETCH(QRect, screen);
        QFETCH(std::optional<QMargins>, frame);
        QFETCH(QRect, client);
        QCOMPARE(clientAreaPlace(screen, QSize(380, 250), QSize(368, 216), frame), client);
    }

    // On a scaled screen the margins are device pixels and the rest logical: the frame is the
    // outer size times the scale and centred in device pixels, as the toolkit's rounding of
    // the logical place returned lets it be (within one device pixel).
    void scaledClientArea_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<std::optional<QMargins>>("frame");
        QTest::addColumn<bool>("atFrameCorner");
        QTest::addColumn<QRect>("deviceFrame"); // where the visible frame should be, device pixels

        // jwm's frame at each scale: 4 px sides, a 25 px title bar, whatever the scale.
        const QMargins jwm(4, 25, 4, 4);
        QTest::newRow("1x") << 1.0 << std::optional<QMargins>(jwm) << false << QRect(322, 259, 380, 250);
        QTest::newRow("1.25x") << 1.25 << std::optional<QMargins>(jwm) << false << QRect(274, 227, 475, 313);
        QTest::newRow("1.5x") << 1.5 << std::optional<QMargins>(jwm) << false << QRect(227, 196, 570, 375);
        QTest::newRow("1.75x") << 1.75 << std::optional<QMargins>(jwm) << false << QRect(179, 165, 665, 438);
        QTest::newRow("2x") << 2.0 << std::optional<QMargins>(jwm) << false << QRect(132, 134, 760, 500);
        // A frame drawn at the scale too: 2x a 37-px title bar leaves less than the controls' room.
        QTest::newRow("2x, tall title bar") << 2.0 << std::optional<QMargins>(QMargins(0, 74, 0, 0)) << false
                                            << QRect(132, 131, 760, 506);
        QTest::newRow("1.5x, no frame stated") << 1.5 << std::optional<QMargins>() << false
                                               << QRect(227, 196, 570, 375);
        QTest::newRow("1.5x, at the frame's corner") << 1.5 << std::optional<QMargins>(jwm) << true
                                                     << QRect(227, 196, 570, 375);
    }

    void scaledClientArea()
    {
        QFETCH(qreal, scale);
        QFETCH(std::optional<QMargins>, frame);
        QFETCH(bool, atFrameCorner);
        QFETCH(QRect, deviceFrame);
        const QSize outer(380, 250), needed(368, 216);
        // 1024 x 768 device pixels, as the toolkit states the screen in logical ones.
        const QRect screen(0, 0, int(1024 / scale), int(768 / scale));
        const QRect logical = scaledClientAreaPlace(screen, scale, outer, needed, frame, atFrameCorner);
        // What the toolkit makes of it on the screen, and the frame the window manager adds.
        QRect device(qRound(logical.x() * scale), qRound(logical.y() * scale), qRound(logical.width() * scale),
                     qRound(logical.height() * scale));
        const QMargins margins = frame.value_or(QMargins());
        if (atFrameCorner)
            device.translate(margins.left(), margins.top());
        const QRect shown = device.marginsAdded(margins);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        QVERIFY2(near(shown.x(), deviceFrame.x()) && near(shown.y(), deviceFrame.y())
                     && near(shown.width(), deviceFrame.width()) && near(shown.height(), deviceFrame.height()),
                 qPrintable(QStringLiteral("frame at %1,%2 %3x%4 device pixels")
                                .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Never less than the controls' room.
        QVERIFY(device.width() >= qCeil(needed.width() * scale - 1e-6));
        QVERIFY(device.height() >= qCeil(needed.height() * scale - 1e-6));
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
