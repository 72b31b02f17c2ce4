#include "device/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace tunaro {

namespace {

PlaybackError deviceError(const std::string& what, int err)
{
    return PlaybackError{PlaybackError::Category::Device, what + ": " + snd_strerror(err)};
}

// Wake-ups of the PCM's descriptors in a row that let nothing be written before the thread
// stops trusting them for a while and sleeps instead (a descriptor stuck "ready" would spin).
constexpr int maxIdleWakes = 3;
// The sleep while the PCM's descriptors are not trusted.
constexpr int untrustedWaitMs = 5;

} // namespace

AlsaAudioDevice::AlsaAudioDevice(std::string pcmName, bool hardwarePause)
    : m_pcmName(std::move(pcmName)), m_useHardwarePause(hardwarePause)
{
}

AlsaAudioDevice::~AlsaAudioDevice()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_completions.stop();
}

AudioDeviceFactory AlsaAudioDevice::factory()
{
    return [] { return std::make_unique<AlsaAudioDevice>(); };
}

Result<void> AlsaAudioDevice::open(const AudioFormat& format, BufferDone onDone)
{
    if (m_open)
        return PlaybackError{PlaybackError::Category::Device, "device already open"};
    if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 8
        || format.sampleRate < 1000 || format.sampleRate > 384000)
        return PlaybackError{PlaybackError::Category::Format, "unsupported PCM format"};
    // An earlier stream's thread may still be closing its PCM.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }

    // Non-blocking from the start: the open itself then fails instead of waiting when the
    // device is busy, and no write waits for room.
    AlsaPcm pcm;
    int err = openAlsaPcm(m_pcmName, pcm);
    if (err < 0)
        return deviceError("cannot open audio device", err);
    snd_pcm_t* const raw = pcm.get();

    // Soft resampling is allowed so that any rate opens, but only an exact rate is accepted.
    err = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             unsigned(format.channels), unsigned(format.sampleRate), 1, bufferTimeUs);
    if (err < 0)
        return deviceError("cannot set up audio device", err);

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    err = snd_pcm_hw_params_current(raw, hw);
    if (err < 0)
        return deviceError("cannot read audio device set-up", err);
    unsigned rate = 0;
    snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
    if (rate != unsigned(format.sampleRate))
        return PlaybackError{PlaybackError::Category::Device, "audio device changed the sample rate"};
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);

    UniqueFd wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.valid())
        return PlaybackError{PlaybackError::Category::Resource, "cannot make a wake-up descriptor"};

    // No thread of this device runs now: the set-up needs no lock but for the guarded fields.
    m_pcm = std::move(pcm);
    m_frameBytes = std::size_t(format.channels) * 2;
    m_rate = rate;
    m_periodMs = std::clamp(unsigned(period * 1000 / rate), 1u, 1000u);
    m_periodFrames = std::max<std::uint64_t>(period, rate / 10);
    m_canPause = m_useHardwarePause && snd_pcm_hw_params_can_pause(hw) == 1;
    m_failures = 0;
    {
        std::scoped_lock lock(m_mutex);
        m_resetsDropped = m_resets;
        m_incoming.clear();
        m_queue.clear();
        m_timeline = FrameTimeline(rate);
        m_stream = Stream::Playing;
        m_pauseWanted = m_draining = m_closeWanted = m_writing = m_waitingForRoom = false;
        m_stillSince.reset();
    }
    m_wakeFd = std::move(wakeFd);
    m_completions.start(std::move(onDone));
    m_open = true;
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    return {};
}

Result<void> AlsaAudioDevice::queue(std::span<const std::byte> pcm, std::uint64_t cookie)
{
    bool wakeThread = false;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open)
            return PlaybackError{PlaybackError::Category::Device, "device not open"};
        if (m_stream == Stream::Failed)
            return PlaybackError{PlaybackError::Category::Device, "audio device failed"};
        if (pcm.size() % m_frameBytes != 0)
            return PlaybackError{PlaybackError::Category::Format, "buffer is not whole frames"};
        m_incoming.push_back({pcm, cookie});
        m_draining = false;
        // Waiting for room, the thread comes back within a period and writes this then.
        wakeThread = !m_waitingForRoom;
    }
    if (wakeThread)
        wake();
    return {};
}

void AlsaAudioDevice::pause()
{
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open || m_pauseWanted)
            return;
        m_pauseWanted = true;
        ticket = ++m_asked;
    }
    wake();
    waitForAnswer(ticket);
}

void AlsaAudioDevice::restart()
{
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open || !m_pauseWanted)
            return;
        m_pauseWanted = false;
        ticket = ++m_asked;
    }
    wake();
    waitForAnswer(ticket);
}

void AlsaAudioDevice::drain()
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open || m_stream == Stream::Failed || m_draining)
            return;
        m_draining = true;
        m_stillSince.reset();
    }
    wake();
}

void AlsaAudioDevice::reset()
{
    if (!m_open)
        return;
    std::uint64_t ticket = 0;
    {
        std::unique_lock lock(m_mutex);
        // A write reads the caller's memory, which is the caller's again once this returns.
        // The PCM is non-blocking, and a write only copies into the plugin's memory: this wait
        // is as short with a frozen server as with a live one.
        m_answered.wait(lock, [this] { return !m_writing; });
        std::vector<std::uint64_t> cookies;
        for (const Buffer& buffer : m_queue)
            cookies.push_back(buffer.cookie);
        for (const Buffer& buffer : m_incoming)
            cookies.push_back(buffer.cookie);
        m_queue.clear();
        m_incoming.clear();
        m_timeline.clear();
        m_draining = false;
        m_stillSince.reset();
        ++m_resets; // the device thread drops what ALSA and the server hold
        ticket = m_completions.hand(cookies);
    }
    wake();
    m_completions.waitDelivered(ticket);
}

AudioDevice::CloseStatus AlsaAudioDevice::close()
{
    if (!m_open)
        return CloseStatus::Closed;
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (!idleLocked())
            return CloseStatus::StillPlaying;
        m_closeWanted = true;
        ticket = ++m_asked;
    }
    wake();
    // Mostly the PCM is closed by the time this returns; with a frozen server the thread closes
    // it once the server answers, and the destructor or the next open() waits for that.
    waitForAnswer(ticket);
    m_open = false;
    return CloseStatus::Closed;
}

bool AlsaAudioDevice::waitUntilIdle(std::stop_token stop)
{
    if (!m_open)
        return true;
    std::uint64_t ticket = 0;
    {
        std::unique_lock lock(m_mutex);
        // Only the device thread and reset() empty the queue, and both hand the buffers over
        // under m_mutex: so what was handed over by then is all there is to wait for.
        if (!m_answered.wait(lock, stop, [this] { return m_queue.empty() && m_incoming.empty(); }))
            return false;
        ticket = m_completions.handed();
    }
    return m_completions.waitDelivered(ticket, stop);
}

bool AlsaAudioDevice::idleLocked() const
{
    return m_queue.empty() && m_incoming.empty() && m_completions.idle();
}

bool AlsaAudioDevice::failed() const
{
    std::scoped_lock lock(m_mutex);
    return m_stream == Stream::Failed;
}

bool AlsaAudioDevice::waitForAnswer(std::uint64_t ticket)
{
    std::unique_lock lock(m_mutex);
    return m_answered.wait_for(lock, kAnswerWait, [&] { return m_answeredTo >= ticket; });
}

void AlsaAudioDevice::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd.get(), &one, sizeof one);
}

void AlsaAudioDevice::run(std::stop_token stop)
{
    const std::stop_callback onStop(stop, [this] { wake(); });
    std::vector<pollfd> fds;
    int idleWakes = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        carryOutLocked(lock);
        if (stop.stop_requested() || m_closeWanted)
            break;
        const Step step = stepLocked(lock);
        if (step.timeoutMs == 0)
            continue; // a request came while it stepped
        m_waitingForRoom = step.waitForRoom;
        lock.unlock();

        // Watch the PCM only while it has room to wait for; otherwise only the wake-up.
        const bool watchPcm = step.waitForRoom && idleWakes < maxIdleWakes;
        fds.assign(1, pollfd{m_wakeFd.get(), POLLIN, 0});
        if (watchPcm) {
            const int count = snd_pcm_poll_descriptors_count(m_pcm.get());
            if (count > 0) {
                fds.resize(1 + std::size_t(count));
                snd_pcm_poll_descriptors(m_pcm.get(), fds.data() + 1, unsigned(count));
            }
        }
        int timeoutMs = step.timeoutMs;
        if (step.waitForRoom && !watchPcm) {
            timeoutMs = untrustedWaitMs;
            idleWakes = 0; // try the descriptors again after this sleep
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(m_wakeFd.get(), &count, sizeof count);
        if (watchPcm && ready > 0 && !(fds[0].revents & POLLIN) && fds.size() > 1) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(m_pcm.get(), fds.data() + 1, unsigned(fds.size() - 1),
                                             &revents);
            idleWakes = (revents & (POLLOUT | POLLERR)) ? 0 : idleWakes + 1;
        }

        lock.lock();
        m_waitingForRoom = false;
    }
    lock.unlock();
    m_pcm.reset(); // what the server still holds is silence or was given up
    lock.lock();
    m_answeredTo = m_asked;
    m_answered.notify_all();
}

// Brings the stream to what was asked: a drop for each reset, then paused or playing.
void AlsaAudioDevice::carryOutLocked(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        if (m_resets != m_resetsDropped) {
            m_resetsDropped = m_resets;
            dropLocked(lock);
        } else if (m_stream == Stream::Playing && m_pauseWanted) {
            pauseStreamLocked(lock);
        } else if ((m_stream == Stream::Held || m_stream == Stream::DevicePaused) && !m_pauseWanted) {
            resumeStreamLocked(lock);
        } else {
            break;
        }
    }
    // A close is answered once the PCM is closed, as the thread ends.
    if (m_answeredTo != m_asked && !m_closeWanted) {
        m_answeredTo = m_asked;
        m_answered.notify_all();
    }
}

void AlsaAudioDevice::pauseStreamLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_canPause) {
        lock.unlock();
        const snd_pcm_state_t state = snd_pcm_state(m_pcm.get());
        // Not running (not yet started, or run dry): holding back the writes is the pause.
        const bool running = state == SND_PCM_STATE_RUNNING;
        const bool paused = !running || snd_pcm_pause(m_pcm.get(), 1) >= 0;
        lock.lock();
        if (paused) {
            m_stream = running ? Stream::DevicePaused : Stream::Held;
            return;
        }
    }
    // No pause in the device: stop it, and write again from the first frame not yet heard.
    // What was heard up to here is completed now.
    collectPlayedLocked(lock);
    if (m_stream == Stream::Failed)
        return;
    const std::uint64_t resets = m_resets;
    const std::optional<std::uint64_t> played = playedFrameLocked(lock);
    if (m_stream == Stream::Failed)
        return;
    lock.unlock();
    snd_pcm_drop(m_pcm.get());
    const int err = snd_pcm_prepare(m_pcm.get());
    lock.lock();
    if (err < 0) {
        failLocked();
        return;
    }
    m_stream = Stream::Held;
    if (m_resets != resets) {
        m_resetsDropped = m_resets; // dropped after the reset, and nothing written since
        return;
    }
    m_timeline.rewind(played, m_queue.empty() ? m_timeline.writeFrame() : m_queue.front().startFrame);
}

void AlsaAudioDevice::resumeStreamLocked(std::unique_lock<std::mutex>& lock)
{
    const bool devicePaused = m_stream == Stream::DevicePaused;
    m_stream = Stream::Playing;
    m_stillSince.reset(); // the sound stood still because it was paused
    if (!devicePaused)
        return;
    lock.unlock();
    const int err = snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_PAUSED ? snd_pcm_pause(m_pcm.get(), 0) : 0;
    lock.lock();
    if (err < 0)
        recoverLocked(lock, err);
}

// After a reset: what ALSA and the server hold belongs to buffers already completed.
void AlsaAudioDevice::dropLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_stream == Stream::Failed)
        return;
    lock.unlock();
    snd_pcm_drop(m_pcm.get());
    const int err = snd_pcm_prepare(m_pcm.get());
    lock.lock();
    if (err < 0) {
        failLocked();
        return;
    }
    if (m_stream == Stream::DevicePaused)
        m_stream = Stream::Held; // the drop ended ALSA's pause
}

} // namespace tunaro
