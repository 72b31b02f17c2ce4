// The picture's GIF reader, composer and animation on arbitrary bytes, used as the picture
// box uses them: a probe composer draws the first frame, then frames are drawn one after
// another for a bounded number of frames; an animation thread with a clock that never waits
// shows a few frames and is stopped. A hang aborts so that the fuzzer keeps the input.

#include "GifAnimation.h"
#include "GifComposer.h"
#include "GiflibReader.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

using namespace tunaro;
using namespace std::chrono_literals;
using tunaro::fuzz::fail;

namespace {

constexpr QRgb kBackground = 0xff336699;
constexpr int kFrames = 16;         // drawn one by one: several passes through short inputs
constexpr int kAnimatedFrames = 4;  // shown by the animation thread
// The animation's timing does not depend on the canvas, and every fresh canvas of the largest
// size costs the fuzzer a second of page faults: big screens are only composed.
constexpr qint64 kMaxAnimatedPixels = 1024 * 1024;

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
        if (duration > GifAnimation::kStopCheck)
            fail("the animation slept past its stop check");
        std::scoped_lock lock(m_mutex);
        m_now += duration;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
};

// Whether the data is worth animating.
bool drawFrames(const QByteArray& data)
{
    GifComposer probe(GiflibReader::open(data), kBackground);
    if (!probe.isValid())
        return false;
    const QSize size = probe.size();
    if (qint64(size.width()) * size.height() > GifComposer::kMaxPixels)
        fail("a canvas bigger than the limit");
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::optional<int> delayMs = probe.advance();
        if (!delayMs)
            break;
        if (*delayMs <= 0 || *delayMs > 655350)
            fail("a frame delay outside what the file can say");
        if (probe.canvas().size() != size)
            fail("the canvas changed size");
        (void)probe.atEnd();
    }
    return qint64(size.width()) * size.height() <= kMaxAnimatedPixels;
}

void animate(const QByteArray& data)
{
    auto composer = std::make_unique<GifComposer>(GiflibReader::open(data), kBackground);
    if (!composer->isValid())
        return;
    InstantClock clock;
    std::mutex mutex;
    std::condition_variable shown;
    int frames = 0;
    GifAnimation animation(
        std::move(composer),
        [&](const QImage& canvas) {
            if (canvas.isNull())
                fail("an empty canvas was shown");
            std::scoped_lock lock(mutex);
            ++frames;
            shown.notify_all();
        },
        clock);
    animation.start();
    const auto deadline = std::chrono::steady_clock::now() + fuzz::kHangBound;
    std::unique_lock lock(mutex);
    // The thread either keeps showing frames or ends by itself; hasFinished() has no wake-up,
    // so it is looked at between short waits.
    while (frames < kAnimatedFrames && !animation.hasFinished()) {
        if (std::chrono::steady_clock::now() > deadline)
            fail("the animation neither showed frames nor ended in time");
        shown.wait_for(lock, 1ms);
    }
    lock.unlock();
    // The destructor stops and joins the thread, which may be in the middle of a frame.
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Shares nothing with the fuzzer's buffer, as the picture box copies what it is given.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)GiflibReader::hasGifHeader(bytes);
    if (drawFrames(bytes))
        animate(bytes);
    return 0;
}
