// The picture's GIF reader, composer and animation on arbitrary bytes. A composer draws frames
// one after another, as the picture box's probe and animation do; then an animation thread,
// with a clock that moves only when it sleeps, has to show the very same canvases with the
// very same delays. A hang aborts so that the fuzzer keeps the input.

#include "FuzzCheck.h"
#include "picture/GifAnimation.h"
#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"

#include <QByteArray>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

using namespace tunaro;
using namespace std::chrono_literals;
using tunaro::fuzz::check;
using tunaro::fuzz::fail;

namespace {

constexpr QRgb kBackground = 0xff336699;
// Several passes through short inputs, so that the loop back to the first frame is covered.
constexpr int kFrames = 24;
// Nothing the composer or the animation decides depends on the canvas's size, while every
// canvas of the largest size costs the fuzzer a second of page faults and copies: bigger
// screens are composed for a few frames only, and not animated.
constexpr qint64 kMaxAnimatedPixels = 256 * 256;
constexpr int kFramesOfBigScreens = 3;

struct Shown {
    QImage canvas;
    int delayMs = 0; // for what was shown: the time until the next frame
};

// Time that moves only by sleeping, and sleeping returns at once.
class InstantClock final : public AnimationClock {
public:
    TimePoint now() const override
    {
        std::scoped_lock lock(m_mutex);
        return m_now;
    }
    void sleepFor(Duration duration) override
    {
        check(duration > Duration::zero() && duration <= GifAnimation::kStopCheck,
              "the animation slept for nothing or past its stop check");
        std::scoped_lock lock(m_mutex);
        m_now += duration;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
};

// Keeps what the animation thread shows, with the time it was shown at.
class Screen final {
public:
    explicit Screen(const AnimationClock& clock) : m_clock(clock) {}

    void show(const QImage& canvas)
    {
        std::scoped_lock lock(m_mutex);
        m_shown.push_back({canvas, m_clock.now()});
        m_changed.notify_all();
    }

    // Waits until count frames have been shown or done() holds; false after the hang bound.
    template <typename Done>
    bool waitFor(std::size_t count, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + fuzz::kHangBound;
        std::unique_lock lock(m_mutex);
        // done() has no wake-up of its own: it is looked at between short waits.
        while (m_shown.size() < count && !done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_changed.wait_for(lock, 1ms);
        }
        return true;
    }

    // What was shown, with the delays measured between the frames. Once the thread is joined.
    std::vector<Shown> shown() const
    {
        std::scoped_lock lock(m_mutex);
        std::vector<Shown> out;
        for (std::size_t i = 0; i < m_shown.size(); ++i) {
            const int delay = i + 1 < m_shown.size() ? int((m_shown[i + 1].at - m_shown[i].at) / 1ms) : 0;
            out.push_back({m_shown[i].canvas, delay});
        }
        return out;
    }

private:
    struct Record {
        QImage canvas;
        AnimationClock::TimePoint at;
    };

    const AnimationClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Record> m_shown;
};

// Up to `count` frames as one composer draws them; empty when the data makes no canvas.
// Canvases are kept only when wanted (a copy each: the composer draws over its canvas).
std::vector<Shown> compose(const QByteArray& data, int count, bool keepCanvases)
{
    GifComposer composer(GiflibReader::open(data), kBackground);
    std::vector<Shown> frames;
    if (!composer.isValid())
        return frames;
    const QSize size = composer.size();
    check(qint64(size.width()) * size.height() <= GifComposer::kMaxPixels, "a canvas bigger than the limit");
    for (int frame = 0; frame < count; ++frame) {
        const std::optional<int> delayMs = composer.advance();
        if (!delayMs)
            break;
        check(*delayMs > 0 && *delayMs <= 655350, "a frame delay outside what the file can say");
        check(composer.canvas().size() == size, "the canvas changed size");
        check(composer.frameInPass() >= 1, "a frame drawn outside a pass");
        (void)composer.atEnd();
        frames.push_back({keepCanvases ? composer.canvas().copy() : QImage(), *delayMs});
    }
    return frames;
}

void animate(const QByteArray& data, const std::vector<Shown>& expected)
{
    InstantClock clock;
    Screen screen(clock);
    {
        GifAnimation animation(
            std::make_unique<GifComposer>(GiflibReader::open(data), kBackground),
            [&](const QImage& canvas) { screen.show(canvas); }, clock);
        animation.start();
        if (!screen.waitFor(expected.size() + 1, [&] { return animation.hasFinished(); }))
            fail("the animation neither showed frames nor ended in time");
        // The destructor stops and joins the thread, which may be in the middle of a frame.
    }
    const std::vector<Shown> shown = screen.shown();
    // A composer that stops after some frames ends the animation after as many; one that
    // goes on is compared over the frames it drew (the last one shown has no delay yet).
    if (expected.size() < std::size_t(kFrames))
        check(shown.size() == expected.size(), "the animation showed another number of frames than were drawn");
    check(shown.size() >= expected.size(), "the animation showed fewer frames than were drawn");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        check(shown[i].canvas == expected[i].canvas, "the animation showed another picture than the composer drew");
        if (i + 1 < shown.size())
            check(shown[i].delayMs == expected[i].delayMs, "the animation waited another delay than the frame's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Shares nothing with the fuzzer's buffer, as the picture box copies what it is given.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)GiflibReader::hasGifHeader(bytes);
    const std::unique_ptr<GiflibReader> probe = GiflibReader::open(bytes);
    const QSize screen = probe ? probe->screenSize() : QSize();
    const bool animated = qint64(screen.width()) * screen.height() <= kMaxAnimatedPixels;
    const std::vector<Shown> frames = compose(bytes, animated ? kFrames : kFramesOfBigScreens, animated);
    if (animated && !frames.empty())
        animate(bytes, frames);
    return 0;
}
