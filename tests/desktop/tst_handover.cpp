// A second start handing its file to the running program over a private session bus, in each
// order of events: the answer it gives its user is what the running program did, however long
// that one was stopped with the call waiting in its connection. The running program is this
// test's main thread; "stopped" is that thread kept away from its event loop, where bus calls
// are delivered.

#include "desktop/HandOverPort.h"
#include "desktop/MediaControl.h"
#include "desktop/SingleInstance.h"
#include "service/PlaybackService.h"
#include "testing/FakeAudioDevice.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace tunaro;
using namespace std::chrono_literals;

namespace {

// What the running program was asked to do.
class RecordingControl final : public MediaControl {
public:
    bool ending = false;
    std::vector<QByteArray> files;
    int raises = 0;

    bool runCommand(Command command) override
    {
        if (ending)
            return false;
        raises += command == Command::Raise;
        return true;
    }
    bool openFile(const QByteArray& path) override
    {
        if (ending)
            return false;
        files.push_back(path);
        return true;
    }
    const PlaybackService& playback() const override { return m_playback; }
    void reset()
    {
        ending = false;
        files.clear();
        raises = 0;
    }

private:
    PlaybackService m_playback{std::make_shared<FakeAudioDevice::Controller>()->factory()};
};

enum class Owner {
    AnswersAtOnce,
    StoppedBriefly,          // goes on well within the deadline
    StoppedPastTheDeadline,  // goes on only once the caller has given up
    QuitBehindTheDialog,     // ends (gives its name back) while the call waits, then goes on
};

} // namespace

Q_DECLARE_METATYPE(Owner)
Q_DECLARE_METATYPE(SingleInstance::Outcome)

class TestHandOver : public QObject {
    Q_OBJECT

    QProcess m_bus;
    RecordingControl m_control;
    QObject m_host;
    int m_callers = 0;

    // The second start, on a connection of its own, from a thread of its own.
    std::future<SingleInstance::Outcome> startSecond(const QByteArray& file, std::chrono::milliseconds deadlineIn)
    {
        const QString name = QStringLiteral("caller-%1").arg(++m_callers);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        return std::async(std::launch::async, [bus, file, deadlineIn] {
            return SingleInstance::claim(bus, file, deadlineIn);
        });
    }

    static bool takeName()
    {
        const auto reply = QDBusConnection::sessionBus().interface()->registerService(
            QString::fromLatin1(SingleInstance::kBusName), QDBusConnectionInterface::DontQueueService);
        return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    }

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        new HandOverPort(&m_host, m_control);
        QVERIFY(bus.registerObject(QString::fromLatin1(SingleInstance::kObjectPath), &m_host,
                                   QDBusConnection::ExportAdaptors));
    }

    void init()
    {
        m_control.reset();
        // Once the caller that took it last has gone.
        QTRY_VERIFY_WITH_TIMEOUT(takeName(), 10000);
    }

    void cleanup()
    {
        // A caller that took the name gives it back as its process would, by going.
        for (int i = 1; i <= m_callers; ++i)
            QDBusConnection::disconnectFromBus(QStringLiteral("caller-%1").arg(i));
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished(10000);
    }

    void theAnswerIsWhatTheOwnerDid_data()
    {
        using Outcome = SingleInstance::Outcome;
        QTest::addColumn<Owner>("owner");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("played");
        // Deadlines far beyond what a busy machine takes where the owner must be in time, and
        // short where it must not be (it goes on only once the caller has given up anyway).
        QTest::newRow("owner answers at once") << Owner::AnswersAtOnce << 30000 << Outcome::HandedOver << true;
        QTest::newRow("owner stopped briefly") << Owner::StoppedBriefly << 30000 << Outcome::HandedOver << true;
        QTest::newRow("owner stopped past the deadline")
            << Owner::StoppedPastTheDeadline << 300 << Outcome::NotTaken << false;
        // The ending owner refuses the call and has given its name up: the second start takes
        // it and plays the file in a window of its own.
        QTest::newRow("Quit waiting behind the dialog")
            << Owner::QuitBehindTheDialog << 30000 << Outcome::First << false;
    }

    void theAnswerIsWhatTheOwnerDid()
    {
        QFETCH(Owner, owner);
        QFETCH(int, deadlineMs);
        QFETCH(SingleInstance::Outcome, outcome);
        QFETCH(bool, played);
        const QByteArray file = "/music/歌 " + QByteArray(QTest::currentDataTag()) + ".mp3";

        std::future<SingleInstance::Outcome> second = startSecond(file, std::chrono::milliseconds(deadlineMs));
        switch (owner) {
        case Owner::AnswersAtOnce:
            break;
        case Owner::StoppedBriefly:
            std::this_thread::sleep_for(300ms); // the call waits in the connection meanwhile
            break;
        case Owner::StoppedPastTheDeadline:
            second.wait(); // the caller gives up first
            break;
        case Owner::QuitBehindTheDialog:
            std::this_thread::sleep_for(300ms);
            m_control.ending = true;
            QDBusConnection::sessionBus().interface()->unregisterService(QString::fromLatin1(SingleInstance::kBusName));
            break;
        }
        // Goes on: the loop delivers what waited.
        QTRY_VERIFY_WITH_TIMEOUT(second.wait_for(0s) == std::future_status::ready, 60000);
        QCOMPARE(second.get(), outcome);

        if (owner == Owner::StoppedPastTheDeadline) {
            // A call in time from the same caller comes after the late one, in order: once it
            // is taken, the late one has been refused.
            std::future<SingleInstance::Outcome> third = startSecond("/music/in time.mp3", 30s);
            QTRY_VERIFY_WITH_TIMEOUT(third.wait_for(0s) == std::future_status::ready, 60000);
            QCOMPARE(third.get(), SingleInstance::Outcome::HandedOver);
            QCOMPARE(m_control.files, std::vector<QByteArray>{"/music/in time.mp3"});
            return;
        }
        QCOMPARE(m_control.files, played ? std::vector<QByteArray>{file} : std::vector<QByteArray>{});
        QCOMPARE(m_control.raises, played ? 1 : 0);
    }

    void aStartWithoutAFileOnlyRaises()
    {
        std::future<SingleInstance::Outcome> second = startSecond({}, 30s);
        QTRY_VERIFY_WITH_TIMEOUT(second.wait_for(0s) == std::future_status::ready, 60000);
        QCOMPARE(second.get(), SingleInstance::Outcome::HandedOver);
        QVERIFY(m_control.files.empty());
        QCOMPARE(m_control.raises, 1);
    }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
