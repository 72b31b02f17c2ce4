#include "ui/ToolkitSettings.h"

#include "wayland/WaylandOutputs.h"

#include <QByteArray>
#include <QtGlobal>

namespace tunaro {

namespace {

// A compositor on the same machine answers within a millisecond; a stopped one gets no more.
constexpr std::chrono::milliseconds kWaylandAnswerBound{200};

} // namespace

void chooseToolkitSettings()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.contains("wayland")) {
        const char* order = "xcb";
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            order = largestWaylandOutputScale(kWaylandAnswerBound).value_or(1) > 1 ? "wayland;xcb" : "xcb;wayland";
        qputenv("QT_QPA_PLATFORM", order);
    }
    qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace tunaro
