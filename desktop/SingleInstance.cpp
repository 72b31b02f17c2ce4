#include "desktop/SingleInstance.h"

#include "filename/FileName.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QThread>

#include <cstdio>

namespace tunaro {

namespace {

enum class Answer { Taken, Gone, NoAnswer };

Answer call(QDBusConnection& bus, const QString& interface, const QString& method,
            const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(SingleInstance::kBusName), QStringLiteral("/org/mpris/MediaPlayer2"),
        interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, SingleInstance::kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Answer::Taken;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::ServiceUnknown || reply.errorName() == QLatin1String(SingleInstance::kEndingError))
        return Answer::Gone;
    if (error == QDBusError::NoReply || error == QDBusError::Timeout)
        std::fprintf(stderr, "tunaro: the running Tunaro did not answer within %d s, so nothing was handed over\n",
                     SingleInstance::kCallTimeoutMs / 1000);
    else
        std::fprintf(stderr, "tunaro: the running Tunaro did not take the request: %s\n",
                     qPrintable(reply.errorMessage()));
    return Answer::NoAnswer;
}

} // namespace

SingleInstance::Outcome SingleInstance::claim(const std::optional<QByteArray>& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Outcome::Alone;
    // A few times at most: a holder that is ending gives the name up between our request and
    // our call.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto reply = bus.interface()->registerService(
            QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return Outcome::First;
        if (!reply.isValid())
            return Outcome::Alone; // the bus refused to answer: nobody to hand over to
        Answer answer = Answer::Taken;
        if (file)
            answer = call(bus, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"),
                          {FileName::uri(*file)});
        if (answer == Answer::Taken)
            answer = call(bus, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
        if (answer == Answer::Taken)
            return Outcome::HandedOver;
        if (answer == Answer::NoAnswer)
            return Outcome::NotTaken;
        QThread::msleep(50); // for the ending holder to give the name up
    }
    std::fprintf(stderr, "tunaro: the running Tunaro kept ending while this one started\n");
    return Outcome::NotTaken;
}

void SingleInstance::release()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface())
        bus.interface()->unregisterService(QString::fromLatin1(kBusName));
}

} // namespace tunaro
