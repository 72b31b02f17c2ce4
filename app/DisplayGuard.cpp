#include "app/DisplayGuard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tunaro {

namespace {

struct Held {
    QtMessageHandler previous = nullptr;
    bool armed = false;
    QList<std::pair<QtMsgType, QString>> messages; // the display connection's, until started
} held;

QByteArray displayNamed()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return "the platform " + platform;
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return {};
    return "the display " + (wayland.isEmpty() ? x : wayland);
}

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = displayNamed();
        if (display.isEmpty())
            std::fprintf(stderr, "tunaro: no display to show the window on (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "tunaro: cannot show the window on %s\n", display.constData());
        std::_Exit(DisplayGuard::kExitCode);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        held.messages.append({type, message});
        return;
    }
    if (held.previous)
        held.previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

DisplayGuard::DisplayGuard()
{
    held.previous = qInstallMessageHandler(watch);
    held.armed = true;
}

DisplayGuard::~DisplayGuard() { disarm(); }

void DisplayGuard::disarm()
{
    if (!held.armed)
        return;
    held.armed = false;
    qInstallMessageHandler(held.previous);
    const auto messages = std::exchange(held.messages, {});
    for (const auto& [type, message] : messages) {
        switch (type) {
        case QtDebugMsg:
            qDebug("%s", qPrintable(message));
            break;
        case QtInfoMsg:
            qInfo("%s", qPrintable(message));
            break;
        default:
            qWarning("%s", qPrintable(message));
            break;
        }
    }
}

} // namespace tunaro
