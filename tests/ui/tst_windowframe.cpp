// The window's frame under a real window manager (the X display of scripts/services.sh).

#include "RecordingSink.h"
#include "ui/MainWindow.h"

#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace tunaro;

namespace {

// Every size a top-level window (a frame, under a reparenting window manager) has had while
// mapped, as the X server reported it to a client of its own that watches the root window.
class FrameWatch {
public:
    FrameWatch() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection is in force before anything is mapped.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~FrameWatch() { xcb_disconnect(m_connection); }

    bool connected() const { return m_root != 0; }

    void readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
                m_windows[e->window].size = QSize(e->width + 2 * e->border_width, e->height + 2 * e->border_width);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                Window& window = m_windows[e->window];
                window.size = QSize(e->width + 2 * e->border_width, e->height + 2 * e->border_width);
                if (window.mapped)
                    window.seen.push_back(window.size);
                break;
            }
            case XCB_MAP_NOTIFY: {
                Window& window = m_windows[reinterpret_cast<xcb_map_notify_event_t*>(event)->window];
                window.mapped = true;
                window.seen.push_back(window.size);
                break;
            }
            case XCB_UNMAP_NOTIFY:
                m_windows[reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window].mapped = false;
                break;
            case XCB_REPARENT_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                m_frameOf[e->window] = e->parent;
                break;
            }
            }
            std::free(event);
        }
    }

    // The sizes seen of the window that holds client: its frame, or the client itself.
    std::vector<QSize> sizesSeen(xcb_window_t client) const
    {
        const auto frame = m_frameOf.find(client);
        const auto window = m_windows.find(frame != m_frameOf.end() ? frame->second : client);
        return window != m_windows.end() ? window->second.seen : std::vector<QSize>{};
    }

private:
    struct Window {
        QSize size;
        bool mapped = false;
        std::vector<QSize> seen;
    };

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    std::map<xcb_window_t, Window> m_windows;
    std::map<xcb_window_t, xcb_window_t> m_frameOf;
};

} // namespace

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

    void frameIsNeverSeenBiggerThanItsOuterSize()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        testing::RecordingSink sink;
        QPointer<MainWindow> window = MainWindow::create(mainWindowDescription(), sink);
        window->showControls();
        window->showAtPlace();
        const auto client = static_cast<xcb_window_t>(window->winId());
        QTRY_VERIFY_WITH_TIMEOUT(window->geometry() != window->frameGeometry(), 3000);
        // Long enough for a late correction to show.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) {
            watch.readEvents();
            QTest::qWait(5);
        }
        watch.readEvents();

        const std::vector<QSize> seen = watch.sizesSeen(client);
        QVERIFY2(!seen.empty(), "the frame was never seen mapped");
        for (const QSize& size : seen)
            QVERIFY2(size.width() <= 380 && size.height() <= 250,
                     qPrintable(QStringLiteral("frame seen at %1 x %2").arg(size.width()).arg(size.height())));
        QCOMPARE(seen.back(), QSize(380, 250));

        window->close();
        QTRY_VERIFY(window.isNull());
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
