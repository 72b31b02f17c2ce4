#include "app/DisplayGuard.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tunaro {

namespace {

struct Held {
    QtMessageHandler previous = nullptr;
    bool armed = false;
    QByteArray namedPlatform; // QT_QPA_PLATFORM as the user set it, before the program's choice
    struct Message {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    QList<Message> messages; // what the toolkit said while it started
} held;

// Where the window was to go, for the one line that says it could not.
QByteArray displaysTried()
{
    const QByteArray& platform = held.namedPlatform;
    if (!platform.isEmpty() && !platform.contains("wayland"))
        return "the platform " + platform;
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty())
        return wayland.isEmpty() ? QByteArray() : "the Wayland display " + wayland;
    return "the display " + x + (wayland.isEmpty() ? QByteArray() : " nor on the Wayland display " + wayland);
}

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = displaysTried();
        if (display.isEmpty())
            std::fprintf(stderr, "tunaro: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        else
            std::fprintf(stderr, "tunaro: cannot show the window on %s\n", display.constData());
        std::_Exit(DisplayGuard::kExitCode);
    }
    // Everything said while the toolkit starts is held: the platform plugins say why they could
    // not connect in words of their own, some under no category.
    held.messages.append({type, context.category ? QByteArray(context.category) : QByteArray(), message});
}

} // namespace

DisplayGuard::DisplayGuard()
{
    held.namedPlatform = qgetenv("QT_QPA_PLATFORM");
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
    // X11 tried first and found no server, Wayland then taken: that is no news.
    const bool otherPlatform = QGuiApplication::platformName() != QLatin1String("xcb");
    for (const auto& [type, category, message] : messages) {
        if (otherPlatform && (category.startsWith("qt.qpa.xcb") || message.contains(QLatin1String("\"xcb\""))))
            continue;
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
