#include "device/DeviceOpener.h"

#include "device/AlsaAudioDevice.h"
#include "device/ForwardingAudioDevice.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace tunaro {

struct DeviceOpener::Request {
    enum class State { Idle, Waiting, Opening, Opened, Failed };

    State state = State::Idle;
    bool abandoned = false; // sticky: the user no longer wants any device
    AudioFormat format;
    AudioDevice::BufferDone onDone;
    std::unique_ptr<AudioDevice> device; // opened, not yet handed over
    PlaybackError error;
};

namespace {

PlaybackError deviceError(const char* message)
{
    return PlaybackError{PlaybackError::Category::Device, message};
}

} // namespace

// Calls before the handover, and the close, go through the opener; the rest go straight to
// the opened device (ForwardingAudioDevice, which ignores them while there is none).
class DeviceOpener::Device final : public ForwardingAudioDevice {
public:
    explicit Device(DeviceOpener& opener) : m_opener(opener), m_request(std::make_shared<Request>()) {}

    ~Device() override
    {
        // With buffers outstanding it is destroyed here, which stops its completions first.
        if (m_inner && m_outstanding->none())
            m_opener.retire(std::move(m_inner));
        m_inner.reset();
    }

    Result<void> open(const AudioFormat& format, BufferDone onDone) override
    {
        if (m_inner)
            return deviceError("device already open");
        std::unique_lock lock(m_opener.m_mutex);
        Request& request = *m_request;
        if (request.abandoned)
            return deviceError("open abandoned");
        request.state = Request::State::Waiting;
        request.format = format;
        // Counts the completions, so close() knows when nothing queued is outstanding.
        m_outstanding->onDone = std::move(onDone);
        request.onDone = [outstanding = m_outstanding](std::uint64_t cookie, BufferOutcome outcome) {
            if (outstanding->onDone)
                outstanding->onDone(cookie, outcome);
            outstanding->add(-1);
        };
        m_opener.m_waiting.push_back(m_request);
        m_opener.m_changed.notify_all();
        m_opener.m_changed.wait(lock, [&] {
            return request.abandoned || request.state == Request::State::Opened
                || request.state == Request::State::Failed;
        });
        if (request.state == Request::State::Opened) {
            m_inner = std::move(request.device);
            request.state = Request::State::Idle;
            return {};
        }
        if (request.state == Request::State::Failed) {
            request.state = Request::State::Idle;
            return request.error;
        }
        // Still waiting for its turn (then never opened) or being opened (then closed there).
        return deviceError("open abandoned");
    }

    void abandonOpen() override
    {
        std::scoped_lock lock(m_opener.m_mutex);
        m_request->abandoned = true;
        m_opener.m_changed.notify_all();
    }

    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        m_outstanding->add(1);
        Result<void> result = ForwardingAudioDevice::queue(pcm, cookie);
        if (!result)
            m_outstanding->add(-1);
        return result;
    }
    CloseStatus close() override
    {
        if (!m_inner)
            return CloseStatus::Closed;
        if (!m_outstanding->none())
            return CloseStatus::StillPlaying;
        m_opener.retire(std::move(m_inner));
        return CloseStatus::Closed;
    }
    // Waits for this wrapper's own count, not the device's idle: the device may still be on its
    // way back from a completion, or its thread held up by a server that stopped answering,
    // and that is for the opener's thread to wait out once the device is handed back.
    bool waitUntilIdle(std::stop_token stop) override { return m_outstanding->waitUntilNone(stop); }

private:
    // The buffers queued whose completion has not yet returned, counted off on the device's
    // thread. Its mutex is the innermost lock: nothing else is taken or called while it is held.
    class Outstanding {
    public:
        BufferDone onDone; // the user's; set before the open

        void add(std::int64_t n)
        {
            std::scoped_lock lock(m_mutex);
            m_count += n;
            if (m_count == 0)
                m_none.notify_all();
        }
        bool none()
        {
            std::scoped_lock lock(m_mutex);
            return m_count == 0;
        }
        bool waitUntilNone(std::stop_token stop)
        {
            std::unique_lock lock(m_mutex);
            return m_none.wait(lock, stop, [this] { return m_count == 0; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable_any m_none;
        std::int64_t m_count = 0; // guarded
    };

    DeviceOpener& m_opener;
    const std::shared_ptr<Request> m_request; // shared with the opener while it works on it
    const std::shared_ptr<Outstanding> m_outstanding = std::make_shared<Outstanding>();
    // m_inner (ForwardingAudioDevice's): the opened device, once handed over.
};

void DeviceOpener::retire(std::unique_ptr<AudioDevice> device)
{
    std::scoped_lock lock(m_mutex);
    m_retired.push_back(std::move(device));
    m_changed.notify_all();
}

DeviceOpener::DeviceOpener(AudioDeviceFactory makeDevice)
    : m_makeDevice(std::move(makeDevice)), m_thread([this](std::stop_token stop) { run(stop); })
{
}

DeviceOpener::~DeviceOpener()
{
    {
        std::scoped_lock lock(m_mutex);
        for (const auto& request : m_waiting) {
            request->state = Request::State::Failed;
            request->error = deviceError("no more devices are opened");
        }
        m_waiting.clear();
        m_changed.notify_all();
    }
    m_thread.request_stop();
    m_thread.join();
}

AudioDeviceFactory DeviceOpener::factory()
{
    return [this]() -> std::unique_ptr<AudioDevice> { return std::make_unique<Device>(*this); };
}

DeviceOpener& DeviceOpener::shared()
{
    // Never destroyed, on purpose (see the class comment).
    static DeviceOpener* const opener = new DeviceOpener(AlsaAudioDevice::factory());
    return *opener;
}

bool DeviceOpener::idle() const
{
    std::scoped_lock lock(m_mutex);
    return m_waiting.empty() && m_retired.empty() && !m_opening;
}

void DeviceOpener::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, stop, [this] { return !m_waiting.empty() || !m_retired.empty(); }))
            return; // stop requested
        if (!m_retired.empty()) {
            std::unique_ptr<AudioDevice> device = std::move(m_retired.front());
            m_retired.pop_front();
            m_opening = true;
            lock.unlock();
            // Nothing queued at it is outstanding any more, but its own thread may still be on its
            // way back from delivering the last completion: then the close is refused until it
            // is. A stop (the opener going away) ends the wait; the device is then destroyed
            // unclosed, which drops whatever it still held.
            while (device->close() == AudioDevice::CloseStatus::StillPlaying) {
                if (!device->waitUntilIdle(stop))
                    break;
            }
            device.reset();
            lock.lock();
            m_opening = false;
            m_changed.notify_all();
            continue;
        }
        const std::shared_ptr<Request> request = m_waiting.front();
        m_waiting.pop_front();
        if (request->abandoned)
            continue;
        request->state = Request::State::Opening;
        m_opening = true;
        const AudioFormat format = request->format;
        AudioDevice::BufferDone onDone = request->onDone;
        lock.unlock();

        std::unique_ptr<AudioDevice> device;
        Result<void> result = deviceError("no audio device");
        try {
            device = m_makeDevice ? m_makeDevice() : nullptr;
            if (device)
                result = device->open(format, std::move(onDone));
        } catch (const std::exception&) {
            result = deviceError("cannot open audio device");
        }

        lock.lock();
        if (request->abandoned) {
            // Nothing was ever queued at it, so it closes at once and no completion can run.
            lock.unlock();
            if (device && result.ok())
                (void)device->close();
            device.reset();
            lock.lock();
        } else if (result.ok()) {
            request->device = std::move(device);
            request->state = Request::State::Opened;
        } else {
            request->error = result.error();
            request->state = Request::State::Failed;
        }
        m_opening = false;
        m_changed.notify_all();
    }
}

} // namespace tunaro
