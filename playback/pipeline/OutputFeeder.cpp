#include "pipeline/OutputFeeder.h"

namespace tunaro {

OutputFeeder::OutputFeeder(PcmRing& pcm, StageControl& decoder, AudioDeviceFactory makeDevice,
                           EventPoster& events)
    : m_pcm(pcm), m_decoder(decoder), m_makeDevice(std::move(makeDevice)), m_events(events)
{
    m_thread.start([this](StageThread::Context&) { runLoop(); }, nullptr, nullptr);
}

OutputFeeder::~OutputFeeder() { stop(); }

void OutputFeeder::start()
{
    {
        std::scoped_lock lock(m_deviceMutex);
        if (m_deviceOpen)
            m_device->restart();
    }
    control().resume();
}

void OutputFeeder::pause()
{
    control().pause();
    std::scoped_lock lock(m_deviceMutex);
    if (m_deviceOpen)
        m_device->pause();
}

void OutputFeeder::stop()
{
    control().stop();
    {
        // An open under way may never return in time (a sound server that stopped answering).
        std::scoped_lock lock(m_deviceMutex);
        if (m_device && !m_deviceOpen)
            m_device->abandonOpen();
    }
    m_thread.stop();
    closeDevice();
}

void OutputFeeder::closeDevice()
{
    std::unique_lock lock(m_deviceMutex);
    if (m_deviceOpen) {
        m_device->reset();
        m_table->reclaimFinished();
        // reset() has delivered every completion, so none is left to wake a wait here: a
        // refused close is tried again after a pause.
        while (m_device->close() == AudioDevice::CloseStatus::StillPlaying) {
            lock.unlock();
            std::this_thread::sleep_for(kCloseRetry);
            lock.lock();
        }
        m_deviceOpen = false;
    }
    // The device goes first: its completions use the table.
    m_device.reset();
    m_table.reset();
}

void OutputFeeder::runLoop()
{
    control().waitWhilePaused();
    bool open = false; // output thread's own copy of m_deviceOpen
    bool decoderStarted = false;
    while (!control().stopping()) {
        if (control().paused()) {
            control().waitWhilePaused();
            continue;
        }
        const PcmRing::Item item = m_pcm.next();
        switch (item.kind) {
        case PcmRing::Item::Kind::Nothing:
            // Reclaimed first: the slots it frees may be what the decoder is waiting for. The
            // decoder starts when this stage first finds nothing; after that it is woken only
            // when a batch of room waits for it, not whenever this stage has nothing to do.
            if (open)
                m_table->reclaimFinished();
            if (!decoderStarted || m_pcm.worthFilling())
                m_decoder.wake();
            decoderStarted = true;
            control().waitForWake();
            break;
        case PcmRing::Item::Kind::Failed:
            return;
        case PcmRing::Item::Kind::Format:
            if (Result<void> opened = openDevice(item.format); !opened) {
                // No sound can come of this file: it fails, so a list goes on with the next
                // one. A stop abandons the open, and then nobody waits for the file.
                if (!control().stopping())
                    m_events.fail(opened.error());
                return;
            }
            open = true;
            break;
        case PcmRing::Item::Kind::Frame:
            if (!open || !queueFrame(item.pcm))
                return;
            if (m_pcm.worthFilling())
                m_decoder.wake();
            break;
        case PcmRing::Item::Kind::End:
            if (open) {
                // The last buffers are heard only if the device knows that nothing follows them.
                std::scoped_lock lock(m_deviceMutex);
                m_device->drain();
            }
            if (open && waitUntilPlayed()) {
                // Every buffer has completed, but the file is played only if all were heard.
                if (m_table->anyFailed())
                    m_events.fail(deviceFailure());
                else
                    m_events.post(PlayerEvent::FileFinished);
            }
            return;
        }
    }
}

Result<void> OutputFeeder::openDevice(const FormatRecord& format)
{
    const std::size_t slots = m_pcm.slotCount();
    auto table = std::make_unique<DeviceBufferTable>(
        slots > 1 ? slots - 1 : 1, [this](std::span<const std::byte>) { m_pcm.release(); });

    AudioDevice* device = nullptr;
    {
        std::scoped_lock lock(m_deviceMutex);
        // Checked under the lock that stop() takes to abandon the open, so none slips past it.
        if (control().stopping())
            return PlaybackError{PlaybackError::Category::Device, "stopped"};
        m_device = m_makeDevice ? m_makeDevice() : nullptr;
        if (!m_device)
            return PlaybackError{PlaybackError::Category::Device, "no audio device"};
        m_table = std::move(table);
        device = m_device.get();
    }
    AudioFormat deviceFormat;
    deviceFormat.channels = format.channels;
    deviceFormat.sampleRate = format.sampleRate;
    deviceFormat.bitsPerSample = 16;
    DeviceBufferTable* const entries = m_table.get();
    StageControl* const self = &control();
    const auto onDone = [entries, self](std::uint64_t cookie, BufferOutcome outcome) {
        if (entries->markFinished(cookie, outcome))
            self->wake();
    };
    // Not under m_deviceMutex: pause() and start() must not wait for an open that hangs.
    Result<void> opened = device->open(deviceFormat, onDone);
    std::scoped_lock lock(m_deviceMutex);
    if (!opened) {
        m_device.reset();
        m_table.reset();
        return opened;
    }
    m_deviceOpen = true;
    m_format = deviceFormat;
    return {};
}

PlaybackError OutputFeeder::deviceFailure()
{
    std::scoped_lock lock(m_deviceMutex);
    if (std::optional<PlaybackError> failure = m_device ? m_device->failure() : std::nullopt)
        return *failure;
    return PlaybackError{PlaybackError::Category::Device, "audio device failed"};
}

std::int64_t OutputFeeder::playedMicroseconds()
{
    std::scoped_lock lock(m_deviceMutex);
    if (!m_deviceOpen || !m_table)
        return 0;
    const auto bytesPerSecond = static_cast<std::uint64_t>(m_format.sampleRate) * m_format.channels
                                * (m_format.bitsPerSample / 8);
    if (bytesPerSecond == 0)
        return 0;
    const std::uint64_t bytes = m_table->playedBytes();
    return static_cast<std::int64_t>(bytes / bytesPerSecond * 1'000'000
                                     + bytes % bytesPerSecond * 1'000'000 / bytesPerSecond);
}

bool OutputFeeder::queueFrame(std::span<const std::byte> pcm)
{
    std::optional<std::size_t> entry;
    while (!(entry = m_table->acquire(pcm))) {
        if (control().stopping())
            return false;
        control().waitForWake();
    }
    std::scoped_lock lock(m_deviceMutex);
    if (Result<void> queued = m_device->queue(pcm, *entry); !queued) {
        // The device is gone: the rest of the file cannot be heard, so it is not "finished".
        m_table->markFinished(*entry, BufferOutcome::Failed);
        m_events.fail(queued.error());
        return false;
    }
    m_events.soundQueued();
    return true;
}

bool OutputFeeder::waitUntilPlayed()
{
    while (!control().stopping()) {
        if (control().paused()) {
            control().waitWhilePaused();
            continue;
        }
        if (m_table->allFinished())
            return true;
        control().waitForWake();
    }
    return false;
}

} // namespace tunaro
