#include "desktop/HandOverPort.h"

#include "desktop/HandOverClock.h"
#include "desktop/MediaControl.h"
#include "desktop/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusError>

#include <climits>

namespace tunaro {

HandOverPort::HandOverPort(QObject* host, MediaControl& control) : QDBusAbstractAdaptor(host), m_control(control)
{
}

void HandOverPort::HandOver(const QByteArray& name, qulonglong deadlineNs, const QDBusMessage& call)
{
    const auto refuse = [&call](const QString& error, const QString& text) {
        call.setDelayedReply(true);
        QDBusConnection::sessionBus().send(call.createErrorReply(error, text));
    };
    if (!name.isEmpty() && (!name.startsWith('/') || name.size() > PATH_MAX || name.contains('\0'))) {
        refuse(QDBusError::errorString(QDBusError::InvalidArgs), QStringLiteral("Not an absolute file name"));
        return;
    }
    // Nothing below waits, so the answer leaves as soon after this reading as it can.
    if (handOverClockNs() >= deadlineNs) {
        refuse(QString::fromLatin1(SingleInstance::kLateError), QStringLiteral("The call came after its deadline"));
        return;
    }
    // A file is taken now, or as soon as the window can take it (built, its dialog closed);
    // refused only once the program is ending, so the second start can take the name and play
    // the file itself.
    const bool taken = name.isEmpty() || m_control.openFile(name);
    if (!taken || !m_control.runCommand(MediaControl::Command::Raise))
        refuse(QString::fromLatin1(SingleInstance::kEndingError), QStringLiteral("The player is ending"));
}

} // namespace tunaro
