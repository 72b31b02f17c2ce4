#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tunaro {

// The frames an ALSA device has been given, laid end to end from 0 in queue order, and how far
// the sound has got along them, from the two things ALSA tells: the frames it took since it was
// last prepared, and its delay, those not yet heard (on a sound server also the server's own
// latency, so it may exceed what was taken). Pure arithmetic: no ALSA, no clock of its own (the
// time is passed in), no lock (the device keeps it under its own).
class FrameTimeline {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimeline(unsigned rate = 44100) : m_rate(rate) {}

    // Places `frames` frames after everything placed so far; returns where they start. Silence
    // written after the last buffer comes first: it is on its way to the sound already.
    std::uint64_t place(std::uint64_t frames);
    // Where the next placed frame goes.
    std::uint64_t queueEnd() const { return m_queueEnd; }
    // The next frame to hand to ALSA.
    std::uint64_t writeFrame() const { return m_writeFrame; }
    bool allWritten() const { return m_writeFrame >= m_queueEnd; }
    // Frames ALSA took since it was last prepared.
    std::uint64_t written() const { return m_written; }
    // ALSA took `frames` frames at `now` (the first of a count starts its clock; see heardTo).
    void wrote(std::uint64_t frames, Clock::time_point now);
    // With everything written, ALSA took `frames` frames of silence after the last buffer: a
    // sound server may hold back the end of a stream until more comes, and this is the more.
    // The silence belongs to no buffer; it only moves what the delay counts back from.
    void wroteSilence(std::uint64_t frames, Clock::time_point now);
    // With silence after it, the last buffer counts as heard only once this much of the silence
    // has been heard too (or all of it, if less): a device closed at once then drops nothing but
    // silence, even where the delay a sound server tells runs a little ahead of the sound.
    static constexpr unsigned kSilenceHeardFirstMs = 50;
    // Silence written after the last buffer since the last one was placed.
    std::uint64_t silence() const { return m_silence; }

    // The first frame not yet heard, given the delay ALSA reports at `now`; never past
    // writeFrame(). Once ALSA has been prepared again (restartCount, rewind, clear), no more
    // counts as heard than the time since the first frame was taken allows, less
    // kRestartAllowance: the pulse plugin's delay then says far less is left than is, for about
    // half a second. A stream as first opened keeps the delay as told.
    std::uint64_t heardTo(std::int64_t delay, Clock::time_point now) const;
    static constexpr std::chrono::milliseconds kRestartAllowance{50};

    // Ran dry with everything written; the device leaves it so until there is more to write, as
    // the server may still hold the last few ms. ranDry() notes the delay told then (first call
    // only); that tail counts as heard as time passes, until ALSA is prepared again.
    bool dry() const { return m_dry; }
    void ranDry(Clock::time_point now, std::optional<std::int64_t> delay);
    std::uint64_t dryHeardTo(Clock::time_point now) const;

    // ALSA was prepared afresh after running dry or being suspended: everything it had taken has
    // been heard (or is lost), and its count starts again from nothing.
    void restartCount();
    // ALSA dropped what it held (a pause on a device that cannot pause). Writing starts again
    // from the first frame not yet heard, if known, but never before firstKept, the start of the
    // oldest buffer still queued (the frames before it belong to buffers already given back).
    void rewind(std::optional<std::uint64_t> heard, std::uint64_t firstKept);
    // Everything queued was dropped: the timeline starts again at 0.
    void clear();

private:
    // How many of the frames ALSA took are not yet heard, as a delay tells it.
    std::uint64_t unheard(std::int64_t delay) const;
    // The first frame not yet heard while `unheard` of the frames ALSA took are not.
    std::uint64_t heardGiven(std::uint64_t unheard) const;
    // Counts `frames` more as taken by ALSA at `now`.
    void countFrom(std::uint64_t frames, Clock::time_point now);

    unsigned m_rate;
    std::uint64_t m_queueEnd = 0;
    std::uint64_t m_writeFrame = 0;
    // Taken by ALSA since it was last prepared: the last m_written frames before m_writeFrame.
    std::uint64_t m_written = 0;
    // Silence ALSA took after m_writeFrame (the last m_silence of the m_written frames).
    std::uint64_t m_silence = 0;
    bool m_preparedAgain = false;   // since this timeline was made
    Clock::time_point m_countStart; // when ALSA took the first of the m_written frames
    bool m_dry = false;
    Clock::time_point m_dryAt;      // when the stream was first seen dry
    std::uint64_t m_dryUnheard = 0; // frames the server still held then
};

} // namespace tunaro
