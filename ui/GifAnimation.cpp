#include "GifAnimation.h"

#include <algorithm>

namespace tunaro {

namespace {

class SystemClock final : public AnimationClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

AnimationClock& AnimationClock::system()
{
    static SystemClock clock;
    return clock;
}

GifAnimation::GifAnimation(std::unique_ptr<GifComposer> composer, FrameSink sink,
                           AnimationClock& clock, FrameMemory* memory)
    : m_composer(std::move(composer)), m_sink(std::move(sink)), m_clock(clock), m_memory(memory)
{
}

GifAnimation::~GifAnimation()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void GifAnimation::start()
{
    if (!m_thread.joinable() && m_composer)
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

// Decodes the next frame, hands it to the sink and notes its delay in the pass.
std::optional<int> GifAnimation::decodeNext(std::stop_token stop)
{
    const std::optional<int> delayMs = m_composer->advance(stop);
    if (!delayMs)
        return std::nullopt;
    const int index = m_composer->frameInPass() - 1;
    if (index == 0)
        m_lastDelays.swap(m_delays);
    m_delays.resize(std::size_t(index), 0); // 0: not decoded in this pass (caught up past it)
    m_delays.push_back(*delayMs);
    m_sink(m_composer->canvas());
    if (m_memory)
        m_memory->keepFrame(index);
    return delayMs;
}

// False when a stop was asked for.
bool GifAnimation::waitUntil(AnimationClock::TimePoint due, std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested())
            return false;
        const AnimationClock::TimePoint now = m_clock.now();
        if (now >= due)
            return true;
        m_clock.sleepFor(std::min<AnimationClock::Duration>(kStopCheck, due - now));
    }
}

void GifAnimation::run(std::stop_token stop)
{
    try {
        // While replaying: the frame shown last, and the composer's place in the pass
        // (it stands after the frame it drew last, the first of its pass).
        std::optional<int> replayed;
        while (!stop.stop_requested()) {
            const AnimationClock::TimePoint begun = m_clock.now();
            std::optional<int> delayMs;
            if (replayed) {
                const int count = int(m_lastDelays.size());
                const int index = (*replayed + 1) % count;
                if (m_memory->showKeptFrame(index)) {
                    replayed = index;
                    delayMs = m_lastDelays[std::size_t(index)];
                } else {
                    // Catch up without showing: the composer stands after frame 0.
                    for (int skip = (index - 1 + count) % count; skip > 0; --skip) {
                        if (!m_composer->advance(stop))
                            break;
                    }
                    replayed.reset();
                    m_delays.clear();
                    m_lastDelays.clear();
                }
            }
            if (!delayMs) {
                delayMs = decodeNext(stop);
                if (!delayMs)
                    break;
                // The pass just finished began as this one did, and all of it is kept.
                const int count = int(m_lastDelays.size());
                if (m_memory && m_composer->passesRepeat() && m_composer->frameInPass() == 1 && count > 1
                    && std::ranges::all_of(m_lastDelays, [](int ms) { return ms > 0; })
                    && m_memory->holdsFrames(count))
                    replayed = 0;
            }
            if (!waitUntil(begun + std::chrono::milliseconds(*delayMs), stop))
                return;
        }
    } catch (...) {
        // Out of memory while drawing: the picture just stops moving.
    }
    m_finished = true;
}

} // namespace tunaro
