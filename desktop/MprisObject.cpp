#include "desktop/MprisObject.h"

#include "desktop/HandOverPort.h"
#include "desktop/MprisPlayer.h"
#include "desktop/MprisRoot.h"

#include <QDBusConnection>
#include <QMetaObject>

namespace tunaro {

MprisObject::MprisObject(MediaControl& control)
{
    new MprisRoot(this, control);
    m_player = new MprisPlayer(this, control);
    new HandOverPort(this, control);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        m_registered = bus.registerObject(QString::fromLatin1(MprisPlayer::kObjectPath), this,
                                          QDBusConnection::ExportAdaptors);
}

MprisObject::~MprisObject()
{
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(MprisPlayer::kObjectPath));
}

void MprisObject::changed()
{
    // Queued even on the user-interface thread: the change is told once the command that made
    // it has returned, and a burst of changes is told as what it ended in.
    QMetaObject::invokeMethod(this, [this] { m_player->refresh(); }, Qt::QueuedConnection);
}

} // namespace tunaro
