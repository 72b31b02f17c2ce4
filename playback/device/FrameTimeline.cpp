/*
 * The arithmetic behind FrameTimeline. place() lays buffers end to end, wrote() and wroteSilence()
 * count what ALSA took, and heardTo() and dryHeardTo() turn a delay into the first unheard frame
 * through heardGiven(). Each reset sets m_preparedAgain, which from then on makes heardTo() cap
 * what counts as heard by elapsed time.
 */
#include "device/FrameTimeline.h"

#include <algorithm>

namespace tunaro {

std::uint64_t FrameTimeline::place(std::uint64_t frames)
{
    // Silence taken after the last buffer is already on its way, so the new buffer starts after
    // it: writeFrame 1000, queueEnd 1000 and silence 300 put it at 1300.
    if (m_silence > 0 && allWritten()) {
        m_writeFrame += m_silence;
        m_queueEnd = m_writeFrame;
    }
    m_silence = 0;
    const std::uint64_t start = m_queueEnd;
    m_queueEnd += frames;
    return start;
}

void FrameTimeline::countFrom(std::uint64_t frames, Clock::time_point now)
{
    if (m_written == 0 && frames > 0)
        m_countStart = now;
    m_written += frames;
}

void FrameTimeline::wrote(std::uint64_t frames, Clock::time_point now)
{
    countFrom(frames, now);
    m_writeFrame += frames;
}

void FrameTimeline::wroteSilence(std::uint64_t frames, Clock::time_point now)
{
    countFrom(frames, now);
    m_silence += frames;
}

std::uint64_t FrameTimeline::heardGiven(std::uint64_t unheard) const
{
    // Counts back from the end of everything taken, silence included. At 44100 Hz with writeFrame
    // 1000 and silence 4410, lead is 2205, so positions 1000 to 3204 still report frame 999.
    const std::uint64_t end = m_writeFrame + m_silence;
    const std::uint64_t position = end - std::min(unheard, end);
    const std::uint64_t lead = std::min<std::uint64_t>(m_silence, std::uint64_t(m_rate) * kSilenceHeardFirstMs / 1000);
    if (lead > 0 && position >= m_writeFrame && position < m_writeFrame + lead)
        return m_writeFrame - 1; // the end is out, but not yet far enough to count
    return std::min(m_writeFrame, position);
}

std::uint64_t FrameTimeline::unheard(std::int64_t delay) const
{
    // A negative delay (ALSA ran ahead of itself) means all is out; one beyond what was taken
    // includes the server's own latency before even the first frame is out.
    return std::min(std::uint64_t(std::max<std::int64_t>(delay, 0)), m_written);
}

std::uint64_t FrameTimeline::heardTo(std::int64_t delay, Clock::time_point now) const
{
    std::uint64_t left = unheard(delay);
    if (m_preparedAgain) {
        const double seconds = std::chrono::duration<double>(now - m_countStart - kRestartAllowance).count();
        // The frames the elapsed time could have played, less the allowance; whatever of m_written
        // exceeds that counts as unheard, even when the delay says less.
        const auto playable = seconds > 0 ? std::uint64_t(seconds * m_rate) : std::uint64_t(0);
        left = std::max(left, m_written - std::min(playable, m_written));
    }
    return heardGiven(left);
}

void FrameTimeline::ranDry(Clock::time_point now, std::optional<std::int64_t> delay)
{
    // Only the first call notes the delay, so later polls while dry do not restart the tail's
    // countdown.
    if (m_dry)
        return;
    m_dry = true;
    m_dryAt = now;
    m_dryUnheard = delay ? unheard(*delay) : 0;
}

std::uint64_t FrameTimeline::dryHeardTo(Clock::time_point now) const
{
    if (!m_dry)
        return m_writeFrame;
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - m_dryAt).count());
    const auto elapsed = std::uint64_t(seconds * m_rate);
    return heardGiven(m_dryUnheard > elapsed ? m_dryUnheard - elapsed : 0);
}

void FrameTimeline::restartCount()
{
    m_written = m_silence = 0;
    m_dry = false;
    m_preparedAgain = true;
}

void FrameTimeline::rewind(std::optional<std::uint64_t> heard, std::uint64_t firstKept)
{
    if (heard)
        m_writeFrame = std::max(*heard, firstKept);
    m_written = m_silence = 0;
    m_dry = false;
    m_preparedAgain = true;
}

void FrameTimeline::clear()
{
    m_queueEnd = m_writeFrame = m_written = m_silence = 0;
    m_dry = false;
    m_preparedAgain = true;
}

} // namespace tunaro
