/*
 * Picks the X11 painter when Qt runs on xcb and the window already has a platform window, handing
 * over Qt's connection and the native id; elsewhere it returns null.
 */
#include "x11/WindowFramePainter.h"

#include "x11/XcbFramePainter.h"

#include <QGuiApplication>
#include <QWindow>

namespace tunaro {

std::unique_ptr<WindowFramePainter> WindowFramePainter::create(QWindow& window)
{
#if QT_CONFIG(xcb)
    // handle() is null before the platform window exists, so winId() below never creates one here.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.handle())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    return XcbFramePainter::create(connection, static_cast<xcb_window_t>(window.winId()));
#else
    (void)window;
    return nullptr;
#endif
}

} // namespace tunaro
