// What the desktop hears of a file that may never sound: the player's MPRIS PlaybackStatus, read
// and watched by a D-Bus client of its own on the private session bus the test runs on
// (on_private_bus.sh), over the playback service on the fake device. "Playing" is said only
// once the file's sound is on its way to the device, and a player whose thread ended on an
// exception is not left "Playing".

#include "desktop/MediaControl.h"
#include "desktop/MprisObject.h"
#include "desktop/MprisPlayer.h"
#include "device/ForwardingAudioDevice.h"
#include "service/PlaybackService.h"
#include "testing/BlockingFileSource.h"
#include "testing/FakeAudioDevice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tunaro;
using Mode = FakeAudioDevice::Controller::Mode;

namespace {

constexpr int kWaitMs = 20000; // bounds every wait, so a hang fails instead of blocking
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

class ServiceControl final : public MediaControl {
public:
    explicit ServiceControl(const PlaybackService& playback) : m_playback(playback) {}
    bool runCommand(Command) override { return false; }
    bool openFile(const QByteArray&) override { return false; }
    const PlaybackService& playback() const override { return m_playback; }

private:
    const PlaybackService& m_playback;
};

// A device whose open holds until the test lets it go, and then fails: a sound server that
// takes its time to refuse. A stop (abandonOpen) lets it go too.
class SlowRefusal {
public:
    AudioDeviceFactory factory()
    {
        return [this] { return std::make_unique<Device>(*this); };
    }
    void release()
    {
        std::scoped_lock lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool entered() const { return m_entered.load(); }

private:
    class Device final : public ForwardingAudioDevice {
    public:
        explicit Device(SlowRefusal& gate) : m_gate(gate) {}
        Result<void> open(const AudioFormat&, BufferDone) override
        {
            m_gate.m_entered = true;
            std::unique_lock lock(m_gate.m_mutex);
            m_gate.m_changed.wait(lock, [this] { return m_gate.m_released; });
            return PlaybackError{PlaybackError::Category::Device, "no sound server answered"};
        }
        void abandonOpen() override { m_gate.release(); }

    private:
        SlowRefusal& m_gate;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false; // [m_mutex]
    std::atomic<bool> m_entered{false};
};

std::vector<std::byte> readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {reinterpret_cast<const std::byte*>(bytes.data()),
            reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size()};
}

} // namespace

class MprisStatus : public QObject {
    Q_OBJECT

public slots:
    // Every PlaybackStatus the player tells the bus, with what the device held when it came.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface != kPlayerInterface || !changed.contains(QStringLiteral("PlaybackStatus")))
            return;
        m_told.append(changed.value(QStringLiteral("PlaybackStatus")).toString());
        m_queuedWhenTold.push_back(m_device ? m_device->queuedCount() : 0);
    }

private slots:
    void initTestCase();
    void status_data();
    void status();

private:
    // The status as the client reads it now (the player answers from this thread's event loop).
    QString readStatus();

    QDBusConnection m_client{QStringLiteral("")};
    QStringList m_told;
    std::vector<std::size_t> m_queuedWhenTold;
    std::shared_ptr<FakeAudioDevice::Controller> m_device;
};

void MprisStatus::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run through on_private_bus.sh");
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    QVERIFY(m_client.connect(QString(), QString::fromLatin1(MprisPlayer::kObjectPath),
                             QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
}

QString MprisStatus::readStatus()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QDBusConnection::sessionBus().baseService(), QString::fromLatin1(MprisPlayer::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kPlayerInterface << QStringLiteral("PlaybackStatus");
    QDBusPendingReply<QDBusVariant> reply = m_client.asyncCall(get);
    if (!QTest::qWaitFor([&] { return reply.isFinished(); }, kWaitMs) || reply.isError())
        return QStringLiteral("(no answer)");
    return reply.value().variant().toString();
}

enum class Case { GoodFile, DeviceThatCannotOpen, StuckRead, ThreadException };
Q_DECLARE_METATYPE(Case)

void MprisStatus::status_data()
{
    QTest::addColumn<Case>("which");
    QTest::newRow("a good file, its sound on the way") << Case::GoodFile;
    QTest::newRow("a device that takes its time to refuse") << Case::DeviceThatCannotOpen;
    QTest::newRow("a read that hangs before any sound") << Case::StuckRead;
    QTest::newRow("the player's thread ends on an exception") << Case::ThreadException;
}

void MprisStatus::status()
{
    QFETCH(Case, which);
    m_told.clear();
    m_queuedWhenTold.clear();
    // Buffers never complete: a file whose sound is on its way stays playing.
    m_device = std::make_shared<FakeAudioDevice::Controller>(Mode::OnCommand);
    SlowRefusal refusal;
    auto stuck = std::make_shared<BlockingFileSource::Controller>(readAll(TUNARO_TONE_MP3));
    stuck->blockOpens();

    AudioDeviceFactory devices = m_device->factory();
    FileSourceOpener opener; // each file through a descriptor of its own
    if (which == Case::DeviceThatCannotOpen)
        devices = refusal.factory();
    if (which == Case::StuckRead)
        opener = stuck->opener();
    auto service = std::make_unique<PlaybackService>(devices, opener);
    ServiceControl control(*service);
    auto bus = std::make_unique<MprisObject>(control);
    // Also when a check fails: no player thread may tell a bus object that has gone.
    auto tearDown = qScopeGuard([&] {
        service.reset();
        bus.reset();
        stuck->release();
    });
    QVERIFY(bus->registered());

    // The first change the player's own thread tells (its sound on the way) throws, as a
    // listener out of memory would.
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> thrown{which != Case::ThreadException};
    MprisObject* const told = bus.get();
    service->setChangeListener([&thrown, testThread, told] {
        if (std::this_thread::get_id() != testThread && !thrown.exchange(true))
            throw std::runtime_error("a listener that fails");
        told->changed();
    });
    service->PlayMp3(TUNARO_TONE_MP3);
    QCOMPARE(service->state(), PlaybackService::State::Playing);

    switch (which) {
    case Case::GoodFile:
        QTRY_COMPARE_WITH_TIMEOUT(readStatus(), QStringLiteral("Playing"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_told.endsWith(QStringLiteral("Playing")), kWaitMs);
        break;
    case Case::DeviceThatCannotOpen:
        QTRY_VERIFY_WITH_TIMEOUT(refusal.entered(), kWaitMs);
        QCOMPARE(readStatus(), QStringLiteral("Stopped"));
        refusal.release();
        QTRY_COMPARE_WITH_TIMEOUT(service->state(), PlaybackService::State::Ended, kWaitMs);
        break;
    case Case::StuckRead:
        QVERIFY(stuck->waitUntilBlocked(std::chrono::milliseconds(kWaitMs)));
        QCOMPARE(readStatus(), QStringLiteral("Stopped"));
        QCOMPARE(service->state(), PlaybackService::State::Playing); // the player's own state is as it was
        break;
    case Case::ThreadException:
        QTRY_VERIFY_WITH_TIMEOUT(thrown.load(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(service->state(), PlaybackService::State::Ended, kWaitMs);
        QCOMPARE(readStatus(), QStringLiteral("Stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(m_told.endsWith(QStringLiteral("Stopped")), kWaitMs);
        service->ResumeMp3();
        service->PlayMp3(TUNARO_TONE_MP3); // a new player plays again
        QTRY_COMPARE_WITH_TIMEOUT(readStatus(), QStringLiteral("Playing"), kWaitMs);
        break;
    }
    // Whatever was told in between: "Playing" came only with sound at the device, and never
    // for a file that could not sound.
    const QByteArray toldText = m_told.join(QLatin1Char(' ')).toUtf8();
    if (which == Case::GoodFile) {
        for (qsizetype i = 0; i < m_told.size(); ++i) {
            if (m_told[i] == QStringLiteral("Playing"))
                QVERIFY2(m_queuedWhenTold[std::size_t(i)] > 0, toldText.constData());
        }
    }
    if (which == Case::DeviceThatCannotOpen || which == Case::StuckRead)
        QVERIFY2(!m_told.contains(QStringLiteral("Playing")), toldText.constData());

    tearDown.dismiss();
    service.reset(); // no player thread tells the bus anything after this
    bus.reset();
    stuck->release();
    QVERIFY(stuck->waitUntilFreed(std::chrono::milliseconds(kWaitMs)));
}

QTEST_GUILESS_MAIN(MprisStatus)
#include "tst_mprisstatus.moc"
