#include "device/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <utility>

namespace tunaro {

namespace {

PlaybackError deviceError(const std::string& what, int err)
{
    return PlaybackError{PlaybackError::Category::Device, what + ": " + snd_strerror(err)};
}

// Recoveries in a row that may fail to bring back progress before the device is given up:
// a dead sound server answers every write and every prepare with an error, forever.
constexpr int maxFailures = 3;
// Wake-ups of the PCM's descriptors in a row that let nothing be written before the thread
// stops trusting them for a while and sleeps instead (a descriptor stuck "ready" would spin).
constexpr int maxIdleWakes = 3;
// Sleep while written audio is waiting to be heard and the time it is due cannot be told, or
// while the PCM's descriptors are not trusted: short, so completions stay close to the sound.
constexpr int playWaitMs = 5;
// While a drained stream plays out, the longest sleep between looks at the delay: often enough to
// tell a clock that stopped from one that moves.
constexpr int drainWaitMs = 50;
// Silence written at a time after the last buffer.
constexpr std::size_t silenceBytes = 16384;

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
    m_pcm.reset();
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

    // Non-blocking from the start: the open itself then fails instead of waiting when the
    // device is busy, and no later call can block the controlling thread.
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

    {
        std::scoped_lock lock(m_mutex);
        m_pcm = std::move(pcm);
        m_frameBytes = std::size_t(format.channels) * 2;
        m_rate = rate;
        m_periodMs = std::clamp(unsigned(period * 1000 / rate), 1u, 1000u);
        m_periodFrames = std::max<std::uint64_t>(period, rate / 10);
        m_canPause = m_useHardwarePause && snd_pcm_hw_params_can_pause(hw) == 1;
        m_queue.clear();
        m_completed.clear();
        m_timeline = FrameTimeline(rate);
        m_failures = 0;
        m_paused = m_dropPaused = m_failed = m_waitingForRoom = m_draining = false;
        m_failure.reset();
        m_stillSince.reset();
    }
    m_wakeFd = std::move(wakeFd);
    m_onDone = std::move(onDone);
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
        if (m_failed)
            return *m_failure;
        if (pcm.size() % m_frameBytes != 0)
            return PlaybackError{PlaybackError::Category::Format, "buffer is not whole frames"};
        const std::uint64_t frames = pcm.size() / m_frameBytes;
        const std::uint64_t start = m_timeline.place(frames);
        m_queue.push_back({pcm, cookie, start, start + frames});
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
    std::scoped_lock lock(m_mutex);
    if (!m_open || m_failed || m_paused)
        return;
    m_paused = true;
    if (m_canPause) {
        const snd_pcm_state_t state = snd_pcm_state(m_pcm.get());
        // Not running (not yet started, or run dry): holding back the writes is the pause.
        if (state != SND_PCM_STATE_RUNNING || snd_pcm_pause(m_pcm.get(), 1) >= 0)
            return;
    }
    // No pause in the device: stop it, and write again from the first frame not yet heard.
    // What was heard up to here is completed now, not whenever the thread next wakes.
    collectPlayedLocked();
    wake();
    if (m_failed)
        return;
    const std::optional<std::uint64_t> played = playedFrameLocked();
    snd_pcm_drop(m_pcm.get());
    if (const int err = snd_pcm_prepare(m_pcm.get()); err < 0) {
        failLocked(err);
        return;
    }
    m_timeline.rewind(played, m_queue.empty() ? m_timeline.writeFrame() : m_queue.front().startFrame);
    m_dropPaused = true;
}

void AlsaAudioDevice::restart()
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open || m_failed || !m_paused)
            return;
        m_paused = false;
        m_stillSince.reset(); // the sound stood still because it was paused
        if (!m_dropPaused && snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_PAUSED) {
            const int err = snd_pcm_pause(m_pcm.get(), 0);
            if (err < 0)
                recoverLocked(err);
        }
        m_dropPaused = false;
    }
    wake();
}

void AlsaAudioDevice::drain()
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open || m_failed || m_draining)
            return;
        m_draining = true;
        m_stillSince.reset();
    }
    wake();
}

void AlsaAudioDevice::reset()
{
    std::uint64_t ticket = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_open)
            return;
        completeAllLocked(BufferOutcome::Dropped);
        m_timeline.clear();
        m_dropPaused = m_draining = false;
        m_dropPending = !m_failed;
        ticket = ++m_resetsAsked;
    }
    wake();
    // The device thread delivers the completions and only then drops what the server holds, so
    // that a server that stopped answering holds up that thread, never the caller: hence no
    // m_mutex here. That thread runs as long as the device is open, and only this (controlling)
    // thread closes it.
    for (std::uint64_t seen = m_resetsDelivered.load(); seen < ticket; seen = m_resetsDelivered.load())
        m_resetsDelivered.wait(seen);
}

AudioDevice::CloseStatus AlsaAudioDevice::close()
{
    if (!m_open)
        return CloseStatus::Closed;
    {
        std::scoped_lock lock(m_mutex);
        if (!idleLocked())
            return CloseStatus::StillPlaying;
    }
    m_thread.request_stop();
    m_thread.join();
    std::scoped_lock lock(m_mutex);
    m_pcm.reset();
    m_open = false;
    return CloseStatus::Closed;
}

bool AlsaAudioDevice::waitUntilIdle(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_delivered.wait(lock, stop, [this] { return idleLocked(); });
}

bool AlsaAudioDevice::idleLocked() const
{
    return m_queue.empty() && m_completed.empty() && m_delivering == 0;
}

bool AlsaAudioDevice::failed() const
{
    std::scoped_lock lock(m_mutex);
    return m_failed;
}

std::optional<PlaybackError> AlsaAudioDevice::failure() const
{
    std::scoped_lock lock(m_mutex);
    return m_failure;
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
    std::uint64_t resetsHandled = 0;
    while (!stop.stop_requested()) {
        if (m_resetsAsked != resetsHandled) {
            resetsHandled = m_resetsAsked;
            deliverCompleted(lock);
            m_resetsDelivered.store(resetsHandled);
            m_resetsDelivered.notify_all();
            if (m_dropPending) {
                m_dropPending = false;
                snd_pcm_drop(m_pcm.get());
                if (const int err = snd_pcm_prepare(m_pcm.get()); err < 0)
                    failLocked(err);
            }
            continue;
        }
        const Step step = stepLocked();
        deliverCompleted(lock);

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
            timeoutMs = playWaitMs;
            idleWakes = 0; // try the descriptors again after this sleep
        }

        m_waitingForRoom = step.waitForRoom;
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(m_wakeFd.get(), &count, sizeof count);
        lock.lock();
        m_waitingForRoom = false;

        if (watchPcm && ready > 0 && !(fds[0].revents & POLLIN) && m_pcm) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(m_pcm.get(), fds.data() + 1, unsigned(fds.size() - 1),
                                             &revents);
            idleWakes = (revents & (POLLOUT | POLLERR)) ? 0 : idleWakes + 1;
        }
    }
}

AlsaAudioDevice::Step AlsaAudioDevice::stepLocked()
{
    if (m_failed || m_paused || !m_pcm)
        return {-1, false};
    const std::optional<std::uint64_t> heard = collectPlayedLocked();
    if (m_failed)
        return {-1, false};
    writeLocked();
    if (m_failed)
        return {-1, false};
    if (!m_timeline.allWritten())
        return {int(m_periodMs), true};
    if (m_queue.empty())
        return {-1, false};
    if (m_draining) {
        writeSilenceLocked();
        if (m_failed)
            return {-1, false};
        // A clock that stops before the silence has found room would keep it waiting for room
        // for ever: the stall is watched from the drain on.
        if (endStalledLocked(heard)) {
            // Not known to be heard: the sound may have stopped anywhere in what is left.
            m_failure = PlaybackError{PlaybackError::Category::Device, "audio device stopped playing"};
            completeAllLocked(BufferOutcome::Failed);
            return {-1, false};
        }
        if (m_timeline.silence() < m_periodFrames)
            return {int(m_periodMs), true};
    }
    // Everything is written: a stream shorter than the start threshold must be started by hand.
    if (snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_PREPARED && m_timeline.written() > 0) {
        const int err = snd_pcm_start(m_pcm.get());
        if (err < 0)
            recoverLocked(err); // tried again next time, until too many failures in a row
    }
    if (m_failed)
        return {-1, false};
    const int ms = msUntilFrontHeardLocked(heard);
    return {m_draining ? std::min(ms, drainWaitMs) : ms, false};
}

// Silence after the last buffer, up to a period of it, as far as the PCM has room.
void AlsaAudioDevice::writeSilenceLocked()
{
    static const std::array<std::byte, silenceBytes> silence{};
    while (m_timeline.silence() < m_periodFrames && !m_failed) {
        const std::uint64_t frames =
            std::min<std::uint64_t>(m_periodFrames - m_timeline.silence(), silence.size() / m_frameBytes);
        const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.get(), silence.data(), frames);
        if (n == -EAGAIN)
            return;
        if (n < 0) {
            if (!recoverLocked(int(n)))
                return;
            continue;
        }
        m_timeline.wroteSilence(std::uint64_t(n), FrameTimeline::Clock::now());
        if (std::uint64_t(n) < frames)
            return;
    }
}

// Whether the first unheard frame of a drained stream has stood still for longer than the rest
// would take to play, and kStalledEnd more: then either the clock has stopped or, with a delay
// that was merely not brought up to date, all of it has been heard by now.
bool AlsaAudioDevice::endStalledLocked(std::optional<std::uint64_t> heard)
{
    const auto now = FrameTimeline::Clock::now();
    if (!m_stillSince || (heard && heard != m_stillAt)) {
        m_stillSince = now;
        m_stillAt = heard;
        const std::uint64_t end = m_timeline.writeFrame();
        const std::uint64_t left = heard ? end - std::min(*heard, end) : m_timeline.written();
        m_stillLimit = kStalledEnd + std::chrono::milliseconds(left * 1000 / m_rate);
        return false;
    }
    return now - *m_stillSince >= m_stillLimit;
}

// With everything written, the next thing to happen is the end of the oldest buffer being heard:
// sleep until then (as the last delay reading tells it), not in short steps, but never longer
// than a period, since the server's figure may be off.
int AlsaAudioDevice::msUntilFrontHeardLocked(std::optional<std::uint64_t> heard) const
{
    if (!heard || m_queue.empty() || m_queue.front().endFrame <= *heard)
        return playWaitMs;
    const std::uint64_t frames = m_queue.front().endFrame - *heard;
    const std::uint64_t ms = frames * 1000 / m_rate + 1;
    return int(std::min<std::uint64_t>(ms, m_periodMs));
}

void AlsaAudioDevice::writeLocked()
{
    while (!m_timeline.allWritten() && !m_failed) {
        const std::uint64_t writeFrame = m_timeline.writeFrame();
        const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const Buffer& b) { return b.endFrame > writeFrame; });
        if (it == m_queue.end())
            return;
        // Buffers that lie end to end in memory (slots of one ring) go in one write: each write
        // is a message to the sound server and a wake-up of its client library's thread.
        auto last = it;
        for (auto next = std::next(last);
             next != m_queue.end() && next->pcm.data() == last->pcm.data() + last->pcm.size(); ++next)
            last = next;
        const std::uint64_t offset = writeFrame - it->startFrame;
        const std::uint64_t frames = last->endFrame - writeFrame;
        const snd_pcm_sframes_t n =
            snd_pcm_writei(m_pcm.get(), it->pcm.data() + offset * m_frameBytes, frames);
        if (n == -EAGAIN)
            return;
        if (n < 0) {
            if (!recoverLocked(int(n)))
                return;
            continue;
        }
        m_timeline.wrote(std::uint64_t(n), FrameTimeline::Clock::now());
        if (n > 0)
            m_failures = 0;
        if (std::uint64_t(n) < frames)
            return;
    }
}

// The first frame not yet heard; nothing when that cannot be told now (the next step asks again).
std::optional<std::uint64_t> AlsaAudioDevice::playedFrameLocked()
{
    // Before the first write of a stream the plugin has no delay to tell (it answers -EIO).
    if (m_timeline.written() == 0)
        return m_timeline.writeFrame();
    const snd_pcm_state_t state = snd_pcm_state(m_pcm.get());
    if (state == SND_PCM_STATE_XRUN && m_timeline.allWritten())
        return dryPlayedFrameLocked();
    // Run dry, the pulse plugin still answers the delay it had last instead of -EPIPE.
    snd_pcm_sframes_t delay = 0;
    const int err = state == SND_PCM_STATE_XRUN        ? -EPIPE
                    : state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE
                                                       : snd_pcm_delay(m_pcm.get(), &delay);
    if (err < 0) {
        // An underrun means all that was written has gone out; recovery moves the timeline on.
        const bool recovered = recoverLocked(err);
        if (!recovered || err != -EPIPE)
            return std::nullopt;
        return m_timeline.writeFrame();
    }
    return m_timeline.heardTo(delay, FrameTimeline::Clock::now());
}

// Ran dry with nothing more to write: the sound server may still hold the last few ms, and
// preparing the PCM now would throw them away (the plugin starts a new stream). So the device
// stays dry until there is more to write, and the tail counts as played once the delay the
// plugin last reported has passed (a device that answers the delay with -EPIPE has no tail).
std::uint64_t AlsaAudioDevice::dryPlayedFrameLocked()
{
    const auto now = FrameTimeline::Clock::now();
    if (!m_timeline.dry()) {
        snd_pcm_sframes_t delay = 0;
        const bool told = snd_pcm_delay(m_pcm.get(), &delay) >= 0;
        m_timeline.ranDry(now, told ? std::optional<std::int64_t>(delay) : std::nullopt);
    }
    return m_timeline.dryHeardTo(now);
}

// Completes, in one group, every buffer heard by now; returns the first frame not yet heard.
std::optional<std::uint64_t> AlsaAudioDevice::collectPlayedLocked()
{
    if (m_queue.empty())
        return std::nullopt;
    const std::optional<std::uint64_t> played = playedFrameLocked();
    if (!played)
        return std::nullopt;
    while (!m_queue.empty() && m_queue.front().endFrame <= *played) {
        m_completed.emplace_back(m_queue.front().cookie, BufferOutcome::Played);
        m_queue.pop_front();
    }
    return played;
}

bool AlsaAudioDevice::recoverLocked(int err)
{
    if (err == -EINTR || err == -EAGAIN)
        return false;
    if (++m_failures > maxFailures) {
        failLocked(err);
        return false;
    }
    if (err != -EPIPE && err != -ESTRPIPE)
        return false; // tried again at the next step, until too many in a row
    if (const int recovered = snd_pcm_recover(m_pcm.get(), err, 1); recovered < 0) {
        failLocked(recovered);
        return false;
    }
    // The stream ran dry (or was suspended): what was written is out, and a fresh count starts.
    m_timeline.restartCount();
    return true;
}

void AlsaAudioDevice::failLocked(int err)
{
    m_failed = true;
    m_failure = deviceError("audio device failed", err);
    completeAllLocked(BufferOutcome::Failed);
}

void AlsaAudioDevice::completeAllLocked(BufferOutcome outcome)
{
    for (const Buffer& buffer : m_queue)
        m_completed.emplace_back(buffer.cookie, outcome);
    m_queue.clear();
}

void AlsaAudioDevice::deliverCompleted(std::unique_lock<std::mutex>& lock)
{
    while (!m_completed.empty()) {
        std::vector<std::pair<std::uint64_t, BufferOutcome>> batch;
        batch.swap(m_completed);
        m_delivering = batch.size();
        lock.unlock();
        if (m_onDone) {
            for (const auto& [cookie, outcome] : batch)
                m_onDone(cookie, outcome);
        }
        lock.lock();
        m_delivering = 0;
        m_delivered.notify_all();
    }
}

} // namespace tunaro
