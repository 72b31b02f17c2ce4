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
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
