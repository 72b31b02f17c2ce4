// The device thread's writing and hearing: AlsaAudioDevice's member functions that play what is
// queued. Each lets go of m_mutex around its calls into ALSA, and takes back only what still
// holds: a reset() made meanwhile (m_resets moved on) voids what it learned about the old queue.

#include "device/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

namespace tunaro {

namespace {

// Recoveries in a row that may fail to bring back progress before the device is given up:
// a dead sound server answers every write and every prepare with an error, forever.
constexpr int maxFailures = 3;
// Sleep while written audio is waiting to be heard and the time it is due cannot be told:
// short, so completions stay close to the sound.
constexpr int playWaitMs = 5;
// While a drained stream plays out, the longest sleep between looks at the delay: often enough to
// tell a clock that stopped from one that moves.
constexpr int drainWaitMs = 50;
// Silence written at a time after the last buffer.
constexpr std::size_t silenceBytes = 16384;

} // namespace

// Whether a request came while m_mutex was let go (since `resets`): the step ends, and the
// thread carries it out before anything more is written.
bool AlsaAudioDevice::interruptedLocked(std::uint64_t resets) const
{
    return m_resets != resets || m_pauseWanted || m_closeWanted || m_stream != Stream::Playing;
}

AlsaAudioDevice::Step AlsaAudioDevice::stepLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_stream != Stream::Playing || m_pauseWanted)
        return {-1, false};
    const std::uint64_t resets = m_resets;
    // Interrupted: back to the requests at once, unless the stream failed meanwhile.
    const auto interrupted = [this] { return m_stream == Stream::Failed ? Step{-1, false} : Step{0, false}; };
    placeIncomingLocked();
    const std::optional<std::uint64_t> heard = collectPlayedLocked(lock);
    if (interruptedLocked(resets))
        return interrupted();
    writeLocked(lock, false);
    if (interruptedLocked(resets))
        return interrupted();
    if (!m_timeline.allWritten())
        return {int(m_periodMs), true};
    if (m_queue.empty())
        return {-1, false};
    if (m_draining) {
        writeLocked(lock, true);
        if (interruptedLocked(resets))
            return interrupted();
        // A clock that stops before the silence has found room would keep it waiting for room
        // for ever: the stall is watched from the drain on.
        if (m_draining && endStalledLocked(heard)) {
            completeAllLocked();
            return {-1, false};
        }
        if (m_draining && m_timeline.silence() < m_periodFrames)
            return {int(m_periodMs), true};
    }
    // More came while this step wrote: write it before deciding to start.
    if (!m_incoming.empty())
        return interrupted();
    // Everything is written: a stream shorter than the start threshold must be started by hand.
    if (m_timeline.written() > 0) {
        lock.unlock();
        const bool prepared = snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_PREPARED;
        const int err = prepared ? snd_pcm_start(m_pcm.get()) : 0;
        lock.lock();
        if (interruptedLocked(resets))
            return interrupted();
        if (err < 0)
            recoverLocked(lock, err); // tried again next time, until too many failures in a row
        if (m_stream != Stream::Playing)
            return {-1, false};
    }
    const int ms = msUntilFrontHeardLocked(heard);
    return {m_draining ? std::min(ms, drainWaitMs) : ms, false};
}

// Buffers queue() took since the last step go onto the timeline here, on the device thread, so
// that nothing is placed while a write of silence is on its way.
void AlsaAudioDevice::placeIncomingLocked()
{
    for (Buffer& buffer : m_incoming) {
        const std::uint64_t frames = buffer.pcm.size() / m_frameBytes;
        buffer.startFrame = m_timeline.place(frames);
        buffer.endFrame = buffer.startFrame + frames;
        m_queue.push_back(buffer);
    }
    m_incoming.clear();
}

// Writes what is queued and not yet written, or (silence) up to a period of silence after it,
// as far as the PCM has room.
void AlsaAudioDevice::writeLocked(std::unique_lock<std::mutex>& lock, bool silence)
{
    static const std::array<std::byte, silenceBytes> zeros{};
    for (;;) {
        if (m_stream != Stream::Playing || m_pauseWanted)
            return;
        const std::byte* data = zeros.data();
        std::uint64_t frames = 0;
        if (silence) {
            if (m_timeline.silence() >= m_periodFrames)
                return;
            frames = std::min<std::uint64_t>(m_periodFrames - m_timeline.silence(), zeros.size() / m_frameBytes);
        } else {
            const std::uint64_t writeFrame = m_timeline.writeFrame();
            const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                         [&](const Buffer& b) { return b.endFrame > writeFrame; });
            if (it == m_queue.end())
                return;
            // Buffers that lie end to end in memory (slots of one ring) go in one write: each
            // write is a message to the sound server and a wake-up of its client library's thread.
            auto last = it;
            for (auto next = std::next(last);
                 next != m_queue.end() && next->pcm.data() == last->pcm.data() + last->pcm.size(); ++next)
                last = next;
            data = it->pcm.data() + (writeFrame - it->startFrame) * m_frameBytes;
            frames = last->endFrame - writeFrame;
        }
        const std::uint64_t resets = m_resets;
        m_writing = !silence;
        lock.unlock();
        const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.get(), data, frames);
        lock.lock();
        if (m_writing) {
            m_writing = false;
            m_answered.notify_all(); // a reset() may wait for the caller's memory
        }
        if (m_resets != resets || n == -EAGAIN)
            return; // only silence can be written across a reset: it counts for nothing
        if (n < 0) {
            if (!recoverLocked(lock, int(n)))
                return;
            continue;
        }
        if (silence) {
            m_timeline.wroteSilence(std::uint64_t(n), FrameTimeline::Clock::now());
        } else {
            m_timeline.wrote(std::uint64_t(n), FrameTimeline::Clock::now());
            if (n > 0)
                m_failures = 0;
        }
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

// The first frame not yet heard; nothing when that cannot be told now (the next step asks again).
std::optional<std::uint64_t> AlsaAudioDevice::playedFrameLocked(std::unique_lock<std::mutex>& lock)
{
    // Before the first write of a stream the plugin has no delay to tell (it answers -EIO).
    if (m_timeline.written() == 0)
        return m_timeline.writeFrame();
    const std::uint64_t resets = m_resets;
    lock.unlock();
    const snd_pcm_state_t state = snd_pcm_state(m_pcm.get());
    // Run dry, the pulse plugin still answers the delay it had last instead of -EPIPE.
    snd_pcm_sframes_t delay = 0;
    const int err = state == SND_PCM_STATE_XRUN        ? -EPIPE
                    : state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE
                                                       : snd_pcm_delay(m_pcm.get(), &delay);
    const auto now = FrameTimeline::Clock::now();
    lock.lock();
    if (m_resets != resets)
        return std::nullopt;
    if (state == SND_PCM_STATE_XRUN && m_timeline.allWritten())
        return dryPlayedFrameLocked(lock);
    if (err < 0) {
        // An underrun means all that was written has gone out; recovery moves the timeline on.
        const bool recovered = recoverLocked(lock, err);
        if (!recovered || err != -EPIPE || m_resets != resets)
            return std::nullopt;
        return m_timeline.writeFrame();
    }
    return m_timeline.heardTo(delay, now);
}

// Ran dry with nothing more to write: the sound server may still hold the last few ms, and
// preparing the PCM now would throw them away (the plugin starts a new stream). So the device
// stays dry until there is more to write, and the tail counts as played once the delay the
// plugin last reported has passed (a device that answers the delay with -EPIPE has no tail).
std::uint64_t AlsaAudioDevice::dryPlayedFrameLocked(std::unique_lock<std::mutex>& lock)
{
    if (!m_timeline.dry()) {
        const std::uint64_t resets = m_resets;
        lock.unlock();
        snd_pcm_sframes_t delay = 0;
        const bool told = snd_pcm_delay(m_pcm.get(), &delay) >= 0;
        const auto now = FrameTimeline::Clock::now();
        lock.lock();
        if (m_resets != resets)
            return 0; // nothing is queued to hear
        m_timeline.ranDry(now, told ? std::optional<std::int64_t>(delay) : std::nullopt);
    }
    return m_timeline.dryHeardTo(FrameTimeline::Clock::now());
}

// Completes, in one group, every buffer heard by now; returns the first frame not yet heard.
std::optional<std::uint64_t> AlsaAudioDevice::collectPlayedLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_queue.empty())
        return std::nullopt;
    const std::optional<std::uint64_t> played = playedFrameLocked(lock);
    if (!played)
        return std::nullopt;
    std::vector<std::uint64_t> heard;
    while (!m_queue.empty() && m_queue.front().endFrame <= *played) {
        heard.push_back(m_queue.front().cookie);
        m_queue.pop_front();
    }
    handOverLocked(heard);
    return played;
}

bool AlsaAudioDevice::recoverLocked(std::unique_lock<std::mutex>& lock, int err)
{
    if (err == -EINTR || err == -EAGAIN)
        return false;
    if (++m_failures > maxFailures) {
        failLocked();
        return false;
    }
    if (err != -EPIPE && err != -ESTRPIPE)
        return false; // tried again at the next step, until too many in a row
    const std::uint64_t resets = m_resets;
    lock.unlock();
    const int recovered = snd_pcm_recover(m_pcm.get(), err, 1);
    lock.lock();
    if (recovered < 0) {
        failLocked();
        return false;
    }
    // The stream ran dry (or was suspended): what was written is out, and a fresh count starts
    // (after a reset, the timeline started afresh already).
    if (m_resets == resets)
        m_timeline.restartCount();
    return true;
}

void AlsaAudioDevice::failLocked()
{
    m_stream = Stream::Failed;
    completeAllLocked();
}

void AlsaAudioDevice::completeAllLocked()
{
    placeIncomingLocked();
    std::vector<std::uint64_t> cookies;
    for (const Buffer& buffer : m_queue)
        cookies.push_back(buffer.cookie);
    m_queue.clear();
    handOverLocked(cookies);
}

void AlsaAudioDevice::handOverLocked(const std::vector<std::uint64_t>& cookies)
{
    if (cookies.empty())
        return;
    m_completions.hand(cookies);
    m_answered.notify_all(); // waitUntilIdle() waits for the queue to empty
}

} // namespace tunaro
