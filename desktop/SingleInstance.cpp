/*
 * Claims the session bus name for this program, or hands the file to the program that holds it.
 * claim asks for the name without queueing or replacement; when it is held, handOver calls the
 * holder's HandOver method and sorts the reply into taken, gone or not taken. A gone holder leads
 * to a short pause and a fresh request, three tries at most. release gives the name back on the
 * session bus.
 */
#include "desktop/SingleInstance.h"

#include "desktop/HandOverClock.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QThread>

#include <cstdio>

namespace tunaro {

namespace {

enum class Answer { Taken, Gone, NotTaken };

Answer handOver(QDBusConnection& bus, const std::optional<QByteArray>& file, std::chrono::milliseconds deadlineIn)
{
    using namespace std::chrono;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(SingleInstance::kBusName), QString::fromLatin1(SingleInstance::kObjectPath),
        QString::fromLatin1(SingleInstance::kHandOverInterface), QStringLiteral("HandOver"));
    // The deadline is absolute on the hand-over clock, so the holder can test it however late the
    // call reaches it; a deadlineIn of 3000 ms adds 3,000,000,000 ns to the current reading.
    const std::uint64_t deadlineNs = handOverClockNs() + static_cast<std::uint64_t>(nanoseconds(deadlineIn).count());
    message << file.value_or(QByteArray()) << static_cast<qulonglong>(deadlineNs);
    // The bus library times its wait on the same clock as the deadline.
    const auto wait = duration_cast<milliseconds>(deadlineIn + SingleInstance::kAnswerGrace);
    // With the default 3000 ms and kAnswerGrace of 1000 ms, the call blocks up to 4000 ms, so an
    // answer sent just before the deadline still arrives.
    const QDBusMessage reply = bus.call(message, QDBus::Block, static_cast<int>(wait.count()));
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Answer::Taken;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    // ServiceUnknown means the name was freed between the request and the call; the ending error
    // means the holder is about to free it: either way the name is worth asking for again.
    if (error == QDBusError::ServiceUnknown || reply.errorName() == QLatin1String(SingleInstance::kEndingError))
        return Answer::Gone;
    // A timeout and the late error both mean the deadline passed unanswered; any other error is
    // reported with the holder's own message.
    if (error == QDBusError::NoReply || error == QDBusError::Timeout
        || reply.errorName() == QLatin1String(SingleInstance::kLateError))
        std::fprintf(stderr, "tunaro: the running Tunaro did not answer within %.3g s, so nothing was handed over\n",
                     duration<double>(deadlineIn).count());
    else
        std::fprintf(stderr, "tunaro: the running Tunaro did not take the request: %s\n",
                     qPrintable(reply.errorMessage()));
    return Answer::NotTaken;
}

} // namespace

SingleInstance::Outcome SingleInstance::claim(const std::optional<QByteArray>& file)
{
    // Uses the default deadline, kCallTimeout.
    return claim(QDBusConnection::sessionBus(), file);
}

SingleInstance::Outcome SingleInstance::claim(QDBusConnection bus, const std::optional<QByteArray>& file,
                                              std::chrono::milliseconds deadlineIn)
{
    // Without a connection or its bus interface there is no name to claim and nobody to hand over
    // to.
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
        switch (handOver(bus, file, deadlineIn)) {
        case Answer::Taken:
            return Outcome::HandedOver;
        case Answer::NotTaken:
            return Outcome::NotTaken;
        case Answer::Gone:
            break;
        }
        QThread::msleep(50); // for the ending holder to give the name up
    }
    // Reached only after three Gone answers in a row.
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
