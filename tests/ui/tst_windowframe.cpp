// The window under a real X11 window manager: the test rig's (the display of
// scripts/services.sh) and, through tests/ui/on_desktop.sh, the desktops people run. What a
// window manager states (_NET_FRAME_EXTENTS) is checked exactly. weston's, for XWayland, states
// nothing and its frame windows hold invisible shadows: there the frame is seen on a screenshot
// of the compositor, where the client area lies inside weston's own decoration.
// TUNARO_TEST_WINDOW_MANAGER names the window manager that must be running (its EWMH name).
// TUNARO_TEST_SCALE names the scale the desktop was set to (Xft.dpi or Qt's variables, by the
// test's definition): the toolkit must have taken it, and sizes and places are then checked in
// device pixels, within the one device pixel a fractional scale's rounding may move them.

#include "RecordingSink.h"
#include "ui/ControlNames.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/WindowDescription.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QtMath>
#include <QtTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace tunaro;

namespace {

// The scale the test was started for (1 when none is named).
qreal testScale()
{
    const QByteArray named = qgetenv("TUNARO_TEST_SCALE");
    return named.isEmpty() ? 1.0 : named.toDouble();
}

// A logical rectangle in device pixels at the test's scale.
QRect toDevice(const QRect& r)
{
    const qreal scale = testScale();
    return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale), qRound(r.height() * scale));
}

// Whether a and b are within what rounding to device pixels allows: nothing at 1x, one device
// pixel at any other scale.
bool within(int a, int b) { return std::abs(a - b) <= (testScale() == 1.0 ? 0 : 1); }

// The window as the X server has it, seen through a connection of the test's own: every size
// a watched window has had while mapped, its place, what the window manager states of it, and
// requests other programs send.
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

    // The client area's rectangle on the root window, as the X server has it.
    QRect clientRect(xcb_window_t client) const
    {
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, client), nullptr);
        auto* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, client, m_root, 0, 0), nullptr);
        const QRect rect = geometry && place ? QRect(place->dst_x, place->dst_y, geometry->width, geometry->height)
                                             : QRect();
        std::free(geometry);
        std::free(place);
        return rect;
    }

    // The root window: the screen in device pixels.
    QRect screenRect() const { return clientRect(m_root); }

    // The frame's margins as the window manager states them, if it does.
    std::optional<QMargins> statedFrame(xcb_window_t client) const
    {
        const std::vector<std::uint32_t> v = property(client, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        if (v.size() != 4)
            return std::nullopt;
        return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }

    bool windowManagerRuns() const
    {
        return !property(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
    }

    // The name the running window manager gives itself (EWMH), empty without one.
    QString windowManagerName() const
    {
        const std::vector<std::uint32_t> check = property(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        if (check.empty())
            return {};
        auto* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, check.front(), atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        QString name;
        if (reply && reply->format == 8)
            name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        std::free(reply);
        return name;
    }

    // What a window manager that tells its frame only once the window is framed does.
    void stateFrame(xcb_window_t client, const QMargins& frame) const
    {
        const std::uint32_t values[] = {std::uint32_t(frame.left()), std::uint32_t(frame.right()),
                                        std::uint32_t(frame.top()), std::uint32_t(frame.bottom())};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, client, atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, values);
        xcb_flush(m_connection);
    }

    bool hasState(xcb_window_t client, const char* state) const
    {
        const std::vector<std::uint32_t> states = property(client, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

    // What the X server holds of a window's pixels (24-bit depth, 32 bits a pixel, as on the
    // test displays). Asked of the window itself, not of the root: under XWayland the root
    // holds nothing.
    QImage image(xcb_window_t window) const
    {
        const QRect rect = clientRect(window);
        auto* reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(rect.width()),
                          std::uint16_t(rect.height()), ~0u),
            nullptr);
        QImage image;
        if (reply && reply->depth == 24
            && xcb_get_image_data_length(reply) == rect.width() * rect.height() * 4)
            image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

    // Watches client's own size and mapping, from before it is mapped.
    void watch(xcb_window_t client)
    {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, client, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // What `wmctrl -b add,maximized_vert,maximized_horz` sends: another program's request.
    void askToMaximise(xcb_window_t client) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client;
        message.type = atom("_NET_WM_STATE");
        message.data.data32[0] = 1; // add
        message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        message.data.data32[3] = 1; // from an application
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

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
            }
            std::free(event);
        }
    }

    // The sizes a window has had while mapped.
    std::vector<QSize> sizesSeen(xcb_window_t window) const
    {
        const auto found = m_windows.find(window);
        return found != m_windows.end() ? found->second.seen : std::vector<QSize>{};
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    std::vector<std::uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) const
    {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    struct Window {
        QSize size;
        bool mapped = false;
        std::vector<QSize> seen;
    };

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    std::map<xcb_window_t, Window> m_windows;
};

// Shows the program's window as the program does and waits until the window manager has
// framed it and the place has settled.
struct ShownWindow {
    testing::RecordingSink sink;
    QPointer<MainWindow> window;
    xcb_window_t client = 0;

    bool show(FrameWatch& watch)
    {
        window = MainWindow::create(mainWindowDescription(), sink);
        if (!window)
            return false;
        window->showControls();
        window->makeAtPlace();
        client = static_cast<xcb_window_t>(window->winId());
        watch.watch(client);
        window->showAtPlace();
        if (!QTest::qWaitForWindowExposed(window, 5000))
            return false;
        // Long enough for a late correction to show.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) {
            watch.readEvents();
            QTest::qWait(5);
        }
        watch.readEvents();
        return true;
    }

    ~ShownWindow()
    {
        if (window)
            window->close();
        QTRY_VERIFY(window.isNull());
    }
};

constexpr QSize outerSize(380, 250);
constexpr QSize controlsNeed(368, 216);

// The decoration weston 10 draws round an XWayland window, as seen on its screenshots: a 6 px
// border, the title bar 27 px with the top border. Its invisible shadow lies outside it.
const QMargins westonDecoration(6, 27, 6, 6);

// The compositor's picture of its screen (weston started with --debug lets any client take
// one); null when it cannot be had.
QImage compositorScreenshot()
{
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
        return {};
    const QStringList shots = QDir(dir.path()).entryList({QStringLiteral("*.png")});
    return shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.front())).convertToFormat(QImage::Format_RGB32);
}

// How far a compositor's picture of a window may be from XWayland's image of it, per colour
// channel: weston's screenshots are a few levels off on some machines (white comes out as 252),
// by an amount that depends on the machine's renderer.
constexpr int kRenderSlack = 8;

// One thing the window's image says of two neighbouring pixels, which a rendering off by at most
// kRenderSlack keeps: a clear step between them (up or down) or none at all. Steps smaller than
// 3 x kRenderSlack say nothing: rounding may flatten or turn them.
struct Step {
    int x = 0;
    int y = 0;
    bool down = false; // to the pixel below rather than to the right
    int channel = 0;   // bits to shift the pixel by: 16 red, 8 green, 0 blue
    int difference = 0;
};

int channelOf(QRgb pixel, int shift) { return int((pixel >> shift) & 0xff); }

int difference(const QImage& image, QPoint at, bool down, int shift)
{
    return channelOf(image.pixel(at + (down ? QPoint(0, 1) : QPoint(1, 0))), shift) - channelOf(image.pixel(at), shift);
}

bool keeps(const Step& step, int seen)
{
    if (step.difference == 0)
        return std::abs(seen) <= 2 * kRenderSlack;
    return step.difference > 0 ? seen >= kRenderSlack : seen <= -kRenderSlack;
}

// Every place in screen that shows image, but for skip (image coordinates, a part that changes)
// and for how the compositor renders colours: the window's clear steps and flat stretches
// compared, never its colour values. Clear steps come first in the list, so most places fail
// at once.
std::vector<QPoint> placesOf(const QImage& image, const QImage& screen, const QRect& skip)
{
    std::vector<Step> steps;
    std::vector<Step> flats;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            for (const bool down : {false, true}) {
                const QPoint next = QPoint(x, y) + (down ? QPoint(0, 1) : QPoint(1, 0));
                if (!image.rect().contains(next) || skip.contains(x, y) || skip.contains(next))
                    continue;
                for (const int shift : {16, 8, 0}) {
                    const int d = difference(image, QPoint(x, y), down, shift);
                    if (std::abs(d) >= 3 * kRenderSlack)
                        steps.push_back({x, y, down, shift, d});
                    else if (d == 0)
                        flats.push_back({x, y, down, shift, d});
                }
            }
        }
    }
    steps.insert(steps.end(), flats.begin(), flats.end());
    std::vector<QPoint> places;
    for (int y = 0; y + image.height() <= screen.height(); ++y) {
        for (int x = 0; x + image.width() <= screen.width(); ++x) {
            const QPoint origin(x, y);
            const bool shown = std::all_of(steps.begin(), steps.end(), [&](const Step& step) {
                return keeps(step, difference(screen, origin + QPoint(step.x, step.y), step.down, step.channel));
            });
            if (shown)
                places.push_back(origin);
        }
    }
    return places;
}

} // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager");
        // The scale named is the one the toolkit took from the desktop, and the window manager
        // named the one that runs.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), testScale());
        if (const QByteArray named = qgetenv("TUNARO_TEST_WINDOW_MANAGER"); !named.isEmpty()) {
            FrameWatch watch;
            QVERIFY(watch.connected());
            QTRY_COMPARE_WITH_TIMEOUT(watch.windowManagerName(), QString::fromUtf8(named), 5000);
        }
        // The edit box's cursor stays drawn, so the box looks the same at every moment.
        QApplication::setCursorFlashTime(0);
    }

    // Outer size and place where the window manager states its frame; the client area's size
    // where it does not; never less than the controls need.
    void sizeAndPlace()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        ShownWindow shown;
        QVERIFY(shown.show(watch));
        const QRect client = watch.clientRect(shown.client);
        std::optional<QMargins> frame = watch.statedFrame(shown.client);
        QVERIFY2(client.width() >= toDevice(QRect(QPoint(), controlsNeed)).width()
                     && client.height() >= toDevice(QRect(QPoint(), controlsNeed)).height(),
                 qPrintable(QStringLiteral("client area %1 x %2").arg(client.width()).arg(client.height())));
        QRect outer;
        if (frame) {
            outer = client.marginsAdded(*frame);
        } else if (!watch.windowManagerRuns()) {
            QCOMPARE(client.size(), toDevice(QRect(QPoint(), outerSize)).size()); // nothing round it
            return;
        } else {
            QCOMPARE(watch.windowManagerName(), QStringLiteral("Weston WM")); // the one that states nothing
            QCOMPARE(testScale(), 1.0); // its decoration is known at 1x only
            // XWayland's own idea of where windows are is not where the compositor shows them.
            const QImage pixels = watch.image(shown.client);
            const ControlDescription* picture = mainWindowDescription().control(ControlName::Picture);
            QVERIFY(!pixels.isNull() && picture);
            const QImage screen = compositorScreenshot();
            QVERIFY2(!screen.isNull(), "no screenshot from weston-screenshooter");
            const std::vector<QPoint> places = placesOf(pixels, screen, picture->place); // the picture moves
            if (places.size() != 1) {
                const QString saved = QDir::temp().filePath(QStringLiteral("tst_windowframe-weston"));
                pixels.save(saved + QStringLiteral("-window.png"));
                screen.save(saved + QStringLiteral("-screen.png"));
                QFAIL(qPrintable(QStringLiteral("the window's client area is on the compositor's screen %1 times, "
                                                "not once; see ").arg(places.size())
                                 + saved + QStringLiteral("-*.png")));
            }
            outer = QRect(places.front(), client.size()).marginsAdded(westonDecoration);
            frame = westonDecoration;
        }
        // 380 x 250 logical pixels where the frame leaves the controls their room, larger only
        // where not; centred on the screen. In device pixels, the frame's own unit.
        const QSize outerDevice = toDevice(QRect(QPoint(), outerSize)).size();
        const QSize neededDevice(qCeil(controlsNeed.width() * testScale() - 1e-6),
                                 qCeil(controlsNeed.height() * testScale() - 1e-6));
        const QSize expected(std::max(outerDevice.width(), neededDevice.width() + frame->left() + frame->right()),
                             std::max(outerDevice.height(), neededDevice.height() + frame->top() + frame->bottom()));
        const QRect screen = watch.screenRect();
        const QPoint centred = screen.topLeft() + QPoint((screen.width() - expected.width()) / 2,
                                                         (screen.height() - expected.height()) / 2);
        QVERIFY2(within(outer.width(), expected.width()) && within(outer.height(), expected.height())
                     && within(outer.x(), centred.x()) && within(outer.y(), centred.y()),
                 qPrintable(QStringLiteral("frame at %1,%2 %3 x %4 device pixels, expected %5,%6 %7 x %8")
                                .arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())
                                .arg(centred.x()).arg(centred.y()).arg(expected.width()).arg(expected.height())));
        QVERIFY(client.width() >= neededDevice.width() && client.height() >= neededDevice.height());
    }

    // Mapped at its final size: never framed first and corrected afterwards.
    void clientIsSeenAtOneSizeOnly()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        ShownWindow shown;
        QVERIFY(shown.show(watch));
        const std::vector<QSize> seen = watch.sizesSeen(shown.client);
        QVERIFY2(!seen.empty(), "the window was never seen mapped");
        for (const QSize& size : seen)
            QVERIFY2(size == seen.back(), qPrintable(QStringLiteral("client seen at %1 x %2, then at %3 x %4")
                                                         .arg(size.width()).arg(size.height())
                                                         .arg(seen.back().width()).arg(seen.back().height())));
    }

    void maximiseRequestIsRefused()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        ShownWindow shown;
        QVERIFY(shown.show(watch));
        const QRect before = watch.clientRect(shown.client);
        watch.askToMaximise(shown.client);
        // A window manager may maximise first; the window asks it back at once.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QTest::qWait(20);
        QTRY_COMPARE_WITH_TIMEOUT(watch.clientRect(shown.client), before, 3000);
        QVERIFY(!watch.hasState(shown.client, "_NET_WM_STATE_MAXIMIZED_VERT"));
        QVERIFY(!watch.hasState(shown.client, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        QVERIFY(!(shown.window->windowState() & Qt::WindowMaximized));
    }

    // Margins stated only after mapping (on a display with no window manager, the test states
    // them itself): the window is placed once more, in its frame.
    void frameStatedLate()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        if (watch.windowManagerRuns())
            QSKIP("needs a display with no window manager (tst_windowframe_bare)");
        if (testScale() != 1.0)
            QSKIP("checked at 1x");
        ShownWindow shown;
        QVERIFY(shown.show(watch));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(watch.clientRect(shown.client),
                 QRect(screen.topLeft() + QPoint((screen.width() - 380) / 2, (screen.height() - 250) / 2), outerSize));
        watch.stateFrame(shown.client, QMargins(0, 37, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(watch.clientRect(shown.client),
                                  QRect(screen.topLeft() + QPoint((screen.width() - 380) / 2,
                                                                  (screen.height() - 253) / 2 + 37),
                                        QSize(380, 216)),
                                  3000);
    }

    // What the X server holds of the client area shows every control whole at its place, and
    // the picture moves.
    void controlsWholeAndPictureRunning()
    {
        FrameWatch watch;
        QVERIFY(watch.connected());
        ShownWindow shown;
        QVERIFY(shown.show(watch));
        const QImage window = watch.image(shown.client);
        QVERIFY(!window.isNull());
        for (const ControlDescription& control : mainWindowDescription().controls) {
            if (control.kind == ControlKind::CommonDialog || control.kind == ControlKind::PictureBox)
                continue;
            const QRect place = toDevice(control.place);
            QVERIFY2(QRect(QPoint(0, 0), window.size()).contains(place),
                     qPrintable(control.name + QStringLiteral(" is cut off by the window's edge")));
            // At a fractional scale a control drawn in the window lies across device pixels
            // that its own grab does not: its pixels are compared at whole scales only.
            if (testScale() != std::floor(testScale()))
                continue;
            const QImage own = shown.window->control<QWidget>(control.name)->grab().toImage()
                                   .convertToFormat(QImage::Format_RGB32);
            if (window.copy(place) != own) {
                const QString saved = QDir::temp().filePath(QStringLiteral("tst_windowframe-%1").arg(control.name));
                window.save(saved + QStringLiteral("-window.png"));
                own.save(saved + QStringLiteral("-own.png"));
                QFAIL(qPrintable(control.name + QStringLiteral(" is not shown whole at its place; see ") + saved
                                 + QStringLiteral("-*.png")));
            }
        }

        const ControlDescription* picture = mainWindowDescription().control(ControlName::Picture);
        QVERIFY(picture);
        const QRect picturePlace = toDevice(picture->place);
        QVERIFY(QRect(QPoint(0, 0), window.size()).contains(picturePlace));
        auto* box = shown.window->control<PictureBox>(picture->name);
        const std::uint64_t framesBefore = box->framesShown();
        const QImage first = window.copy(picturePlace);
        QTRY_VERIFY_WITH_TIMEOUT(box->framesShown() >= framesBefore + 5, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(watch.image(shown.client).copy(picturePlace) != first, 5000);
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
