#include "desktop/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include <cstdio>

namespace tunaro {

namespace {

bool call(QDBusConnection& bus, const QString& interface, const QString& method,
          const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(SingleInstance::kBusName), QStringLiteral("/org/mpris/MediaPlayer2"),
        interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, SingleInstance::kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "tunaro: the running Tunaro did not take the request: %s\n",
                     qPrintable(reply.errorMessage()));
        return false;
    }
    return true;
}

} // namespace

SingleInstance::Outcome SingleInstance::claim(const std::optional<QString>& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Outcome::Alone;
    const auto reply = bus.interface()->registerService(
        QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Outcome::First;
    if (!reply.isValid())
        return Outcome::Alone; // the bus refused to answer: nobody to hand over to
    if (file)
        call(bus, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"),
             {QUrl::fromLocalFile(*file).toString(QUrl::FullyEncoded)});
    call(bus, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
    return Outcome::HandedOver;
}

void SingleInstance::release()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface())
        bus.interface()->unregisterService(QString::fromLatin1(kBusName));
}

} // namespace tunaro
