/*
 * Finds the margins an X11 window manager puts round top-level windows, on Qt's own xcb
 * connection. Margins are either read from _NET_FRAME_EXTENTS on the window, asked for by a client
 * message to the root window and then polled for, or, where the window manager states nothing,
 * measured from two throwaway windows once the window manager has reparented each into a frame.
 * Small helpers intern atoms, read 32-bit properties and query the tree and geometry, each owning
 * its reply. Without xcb, or without an X11 connection in Qt, every entry point returns nullopt or
 * false.
 */
#include "x11/FrameExtents.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include "x11/XcbReply.h"
#endif

namespace tunaro {

#if QT_CONFIG(xcb)
namespace {

// only_if_exists is 0, so a missing atom is created; a failed reply yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = ownReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property, empty when it is not set.
std::vector<std::uint32_t> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::uint32_t maxValues)
{
    const auto reply = ownReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, maxValues), nullptr));
    // A missing property comes back with format 0, so it is treated like one stored as 8- or
    // 16-bit values: empty.
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the word count; maxValues caps how many
    // words the server sends.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_connection_t* x11Connection()
{
    // qGuiApp is null before the application object exists, and the native interface is null off
    // X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The program has one X connection, so the atom is looked up once.
xcb_atom_t extentsAtom(xcb_connection_t* connection)
{
    // Initialised on the first call only; later calls ignore their argument.
    static const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    return extents;
}

std::optional<QMargins> statedExtents(xcb_connection_t* connection, xcb_window_t window)
{
    const auto extents = property(connection, window, extentsAtom(connection), XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4) // left, right, top, bottom
        return std::nullopt;
    // The property order is left, right, top, bottom while QMargins takes left, top, right,
    // bottom, hence indices 0, 2, 1, 3: values [4, 4, 30, 4] give QMargins(4, 30, 4, 4).
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t value)
{
    // NONE never matches, so a failed atom lookup cannot match a zero entry in the list.
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

// A throwaway top-level window for measuring frames: fixed at size, placed where asked, with
// the Motif decorations given (0: none), nothing drawn and no events asked for.
xcb_window_t probeWindow(xcb_connection_t* connection, const xcb_screen_t& screen, QSize size, QPoint place,
                         std::uint32_t decorations)
{
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.root, std::int16_t(place.x()),
                      std::int16_t(place.y()), std::uint16_t(size.width()), std::uint16_t(size.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, 0, nullptr);
    // WM_NORMAL_HINTS: program-specified place and size, minimum and maximum both the size.
    const auto w = std::uint32_t(size.width()), h = std::uint32_t(size.height());
    // The nine words after these stay zero; with minimum and maximum equal the window manager has
    // no room to resize, so the measured frame depends only on the given size.
    const std::uint32_t hints[18] = {(1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), std::uint32_t(place.x()),
                                     std::uint32_t(place.y()), w, h, w, h, w, h};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const xcb_atom_t motif = atom(connection, "_MOTIF_WM_HINTS");
    const std::uint32_t motifHints[5] = {1u << 1, 0, decorations, 0, 0}; // flags: decorations given
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, motifHints);
    // Mapping is what makes the window manager reparent the window into a frame; the caller
    // flushes.
    xcb_map_window(connection, window);
    return window;
}

// Where window lies inside the frame window it was put in, and that frame window's size;
// nullopt while it has not been put in one.
struct Framed {
    // The window's geometry x and y, which are relative to its parent, the frame window.
    QPoint inFrame;
    QSize frame;
};

std::optional<Framed> framed(xcb_connection_t* connection, xcb_window_t window)
{
    const auto tree = ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    // A parent equal to the root means the window has not been reparented yet, so the caller tries
    // again later.
    if (!tree || tree->parent == tree->root)
        return std::nullopt;
    const auto own = ownReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const auto frame =
        ownReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, tree->parent), nullptr));
    if (!own || !frame)
        return std::nullopt;
    return Framed{QPoint(own->x, own->y), QSize(frame->width, frame->height)};
}

} // namespace
#endif

std::optional<QMargins> FrameExtents::request(QWidget& window, std::chrono::milliseconds timeout)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    // winId() creates the native window if it has none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto tree = ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return std::nullopt;

    // Only a window manager that says it answers is asked: with none, nothing would come.
    const xcb_atom_t requestAtom = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    // Read with up to 4096 atoms.
    const auto supported = property(connection, tree->root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    if (requestAtom == XCB_ATOM_NONE || extentsAtom(connection) == XCB_ATOM_NONE
        || std::find(supported.begin(), supported.end(), requestAtom) == supported.end())
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = requestAtom;
    // Sent to the root with the substructure masks so that a window manager selecting redirection
    // on the root receives it; the data words stay zero.
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    // The answer is a property on the window; Qt reads the connection's events, so it is
    // looked at rather than waited for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The property is read before the deadline is checked, so even a zero timeout reads it once;
    // each read is a round trip on the shared connection, spaced 2 ms apart.
    while (true) {
        if (const auto extents = statedExtents(connection, id))
            return extents;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#else
    (void)window;
    (void)timeout;
    return std::nullopt;
#endif
}

std::optional<QMargins> FrameExtents::probe(QSize size, std::chrono::milliseconds timeout)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection || size.isEmpty())
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    const auto supported = property(connection, screen->root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    const auto manager =
        property(connection, screen->root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    // Only a running window manager (the check window is set) that lists neither atom is measured;
    // otherwise stated margins are the ones to use.
    if (manager.empty() || contains(supported, extentsAtom(connection))
        || contains(supported, atom(connection, "_NET_REQUEST_FRAME_EXTENTS")))
        return std::nullopt;

    // Off the screen, beyond its left and top edges: nobody sees the two.
    const QPoint away(-3 * size.width() - 1000, -3 * size.height() - 1000);
    constexpr std::uint32_t decorated = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5); // border, title, menu, minimise
    const xcb_window_t bare = probeWindow(connection, *screen, size, away, 0);
    const xcb_window_t dressed = probeWindow(connection, *screen, size, away, decorated);
    xcb_flush(connection);

    std::optional<Framed> shadow, frame;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Sleeps before each look to give the window manager time; once a window has been framed its
    // result is kept and it is not queried again.
    while ((!shadow || !frame) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!shadow)
            shadow = framed(connection, bare);
        if (!frame)
            frame = framed(connection, dressed);
    }
    // Both windows are destroyed on every path past this point, including a timeout.
    xcb_destroy_window(connection, bare);
    xcb_destroy_window(connection, dressed);
    xcb_flush(connection);
    if (!shadow || !frame)
        return std::nullopt;

    // The undrawn part must be even all round, and the frame drawn outside the window.
    const QPoint undrawn = shadow->inFrame;
    // Example: the bare 200x100 window at (10, 10) in a 220x120 frame window gives an undrawn part
    // of 10 on every side and passes.
    if (undrawn.x() != undrawn.y() || shadow->frame != size + QSize(2 * undrawn.x(), 2 * undrawn.y()))
        return std::nullopt;
    // Example, with undrawn 10: the dressed window at (14, 40) in a 228x154 frame window gives
    // left 4, top 30, right 228 - 200 - 14 - 10 = 4 and bottom 154 - 100 - 40 - 10 = 4.
    const QMargins margins(frame->inFrame.x() - undrawn.x(), frame->inFrame.y() - undrawn.y(),
                           frame->frame.width() - size.width() - frame->inFrame.x() - undrawn.x(),
                           frame->frame.height() - size.height() - frame->inFrame.y() - undrawn.y());
    // A negative side means the frame window does not reach round the window there.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return std::nullopt;
    return margins;
#else
    (void)size;
    (void)timeout;
    return std::nullopt;
#endif
}

std::optional<QMargins> FrameExtents::current(QWidget& window)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    // Reads the property once, without asking or waiting.
    return statedExtents(connection, static_cast<xcb_window_t>(window.winId()));
#else
    (void)window;
    return std::nullopt;
#endif
}

bool FrameExtents::changedBy(const QByteArray& eventType, void* message)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking with 0x7F clears the bit that marks events sent with SendEvent, so those count too;
    // only the atom is compared, not the window.
    return (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
           && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == extentsAtom(connection);
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

} // namespace tunaro
