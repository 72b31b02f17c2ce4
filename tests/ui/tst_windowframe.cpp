// The window's frame under a real window manager (the X display of scripts/services.sh).

#include "MainWindow.h"
#include "RecordingSink.h"

#include <QPointer>
#include <QProcess>
#include <QtTest>

using namespace tunaro;

class TestWindowFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager");
    }

    void outerSizeAndPlaceIncludeTheFrame()
    {
        testing::RecordingSink sink;
        QPointer<MainWindow> window = MainWindow::create(mainWindowDescription(), sink);
        window->showControls();
        window->showAtPlace();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect expected(screen.topLeft()
                                 + QPoint((screen.width() - 380) / 2, (screen.height() - 250) / 2),
                             QSize(380, 250));
        QTRY_VERIFY2_WITH_TIMEOUT(window->geometry() != window->frameGeometry(),
                                  "the window manager drew no frame", 3000);
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), expected, 3000);

        // What the window manager offers: no maximise action, but resize, minimise and close.
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                              QStringLiteral("_NET_WM_ALLOWED_ACTIONS"),
                                              QStringLiteral("_NET_WM_NAME")});
        QVERIFY(xprop.waitForFinished(5000));
        const QString props = QString::fromUtf8(xprop.readAllStandardOutput());
        QVERIFY2(!props.contains(QLatin1String("MAXIMIZE")), qPrintable(props));
        QVERIFY2(props.contains(QLatin1String("_NET_WM_ACTION_RESIZE")), qPrintable(props));
        QVERIFY2(props.contains(QLatin1String("_NET_WM_ACTION_MINIMIZE")), qPrintable(props));
        QVERIFY2(props.contains(QLatin1String("_NET_WM_ACTION_CLOSE")), qPrintable(props));
        QVERIFY2(props.contains(QLatin1String("\"Tunaro\"")), qPrintable(props));

        window->close();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(sink.windowsDestroyed, 1);
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
