// The animation thread: when frames are shown, how it waits, and how it stops.

#include "picture/GifAnimation.h"
#include "picture/GiflibReader.h"
#include "support/GifFixture.h"

#include <QTest>

#include <mutex>
#include <vector>

using namespace tunaro;
using namespace std::chrono_literals;
using fixture::Frame;
using fixture::makeGif;

namespace {

// Time that moves only when someone sleeps or says so; sleeping returns at once.
class FakeClock final : public AnimationClock {
public:
    TimePoint now() const override
    {
        std::scoped_lock lock(m_mutex);
        return m_now;
    }
    void sleepFor(Duration duration) override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_now += duration;
            m_longestSleep = std::max(m_longestSleep, duration);
        }
        std::this_thread::yield();
    }
    void pass(Duration duration)
    {
        std::scoped_lock lock(m_mutex);
        m_now += duration;
    }
    Duration longestSleep() const
    {
        std::scoped_lock lock(m_mutex);
        return m_longestSleep;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
    Duration m_longestSleep{};
};

std::unique_ptr<GifComposer> composerFor(const QByteArray& data)
{
    return std::make_unique<GifComposer>(GiflibReader::open(data), fixture::kBackground);
}

// Collects what the animation thread hands over, for the test thread to wait on.
struct Shown {
    std::mutex mutex;
    std::vector<AnimationClock::TimePoint> times;
    QStringList canvases;

    qsizetype count()
    {
        std::scoped_lock lock(mutex);
        return times.size();
    }
};

} // namespace

class TestGifAnimation : public QObject {
    Q_OBJECT
private slots:
    void frameDelayCountsFromTheStartOfItsDecoding_data();
    void frameDelayCountsFromTheStartOfItsDecoding();
    void stopsPromptlyWhileWaitingOutALongDelay();
    void endsByItselfWhenNoFrameCanBeRead();
    void seenAgainShowsTheFrameDueByThen_data();
    void seenAgainShowsTheFrameDueByThen();
};

void TestGifAnimation::frameDelayCountsFromTheStartOfItsDecoding_data()
{
    QTest::addColumn<int>("drawingMs");
    QTest::addColumn<QList<int>>("gapsMs");
    // Frames of 40, 60 and 0 (= 50) ms. Drawing time is part of the delay, not added to it;
    // a frame that took longer than its delay is followed at once.
    QTest::newRow("drawing within the delay") << 25 << QList<int>{40, 60, 50, 40, 60};
    QTest::newRow("drawing longer than some delays") << 55 << QList<int>{55, 60, 55, 55, 60};
}

void TestGifAnimation::frameDelayCountsFromTheStartOfItsDecoding()
{
    QFETCH(int, drawingMs);
    QFETCH(QList<int>, gapsMs);
    const QByteArray gif = makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RR", 4},
                                            Frame{{0, 0, 2, 1}, "GG", 6},
                                            Frame{{0, 0, 2, 1}, "BB", 0}});
    FakeClock clock;
    Shown shown;
    const qsizetype wanted = gapsMs.size() + 1;
    {
        GifAnimation animation(
            composerFor(gif),
            [&](const QImage& canvas) {
                std::scoped_lock lock(shown.mutex);
                if (shown.times.size() < std::size_t(wanted)) {
                    shown.times.push_back(clock.now());
                    shown.canvases << fixture::canvasText(canvas);
                }
                clock.pass(std::chrono::milliseconds(drawingMs));
            },
            clock);
        QVERIFY(!animation.isStarted());
        animation.start();
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() == wanted, 10000);
    }
    QCOMPARE(shown.canvases, (QStringList{"RR", "GG", "BB", "RR", "GG", "BB"}));
    QList<int> gaps;
    for (std::size_t i = 1; i < shown.times.size(); ++i)
        gaps << int((shown.times[i] - shown.times[i - 1]) / 1ms);
    QCOMPARE(gaps, gapsMs);
    // The stop request is looked at no less often than every 10 ms.
    QVERIFY(clock.longestSleep() <= GifAnimation::kStopCheck);
}

void TestGifAnimation::stopsPromptlyWhileWaitingOutALongDelay()
{
    // 655.35 s per frame: only the stop request can end the wait.
    const QByteArray gif = makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RR", 65535},
                                            Frame{{0, 0, 2, 1}, "GG", 65535}});
    Shown shown;
    auto animation = std::make_unique<GifAnimation>(composerFor(gif), [&](const QImage&) {
        std::scoped_lock lock(shown.mutex);
        shown.times.push_back(std::chrono::steady_clock::now());
    });
    animation->start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), qsizetype(1), 5000);
    QElapsedTimer stopping;
    stopping.start();
    animation.reset();
    QVERIFY2(stopping.elapsed() < 2000, "destroying the animation must not wait out the delay");
    QCOMPARE(shown.count(), qsizetype(1));
}

void TestGifAnimation::endsByItselfWhenNoFrameCanBeRead()
{
    const QByteArray gif = makeGif({4, 4}, {Frame{{0, 0, 4, 4}, "RGBWRGBWRGBWRGBW", 1},
                                            Frame{{0, 0, 4, 4}, "RGBWRGBWRGBWRGBW", 1}});
    // Cut inside the first frame's image data.
    const QByteArray damaged = gif.left(gif.indexOf(',') + 14);
    std::atomic<bool> called{false};
    GifAnimation animation(composerFor(damaged), [&](const QImage&) { called = true; });
    animation.start();
    QTRY_VERIFY_WITH_TIMEOUT(animation.hasFinished(), 5000);
    QVERIFY(!called);
}

void TestGifAnimation::seenAgainShowsTheFrameDueByThen_data()
{
    QTest::addColumn<int>("hideAfterFrames");
    QTest::addColumn<int>("hiddenMs");
    QTest::newRow("seen again at once") << 1 << 0;
    QTest::newRow("within the first pass") << 1 << 95;
    QTest::newRow("first pass to a later one") << 1 << 1234;
    QTest::newRow("later pass to a later one") << 8 << 1234;
    QTest::newRow("ten minutes hidden") << 5 << 600000;
}

void TestGifAnimation::seenAgainShowsTheFrameDueByThen()
{
    QFETCH(int, hideAfterFrames);
    QFETCH(int, hiddenMs);
    // What the canvas shows depends on earlier passes: the first frame covers one pixel and the
    // second lets the other show through, so a pass begins on what the last one left, and
    // the first pass differs from the later ones.
    const std::vector<Frame> frames{Frame{{0, 0, 1, 1}, "R", 4},
                                    Frame{{0, 0, 2, 1}, "GW", 6, 1, 3},
                                    Frame{{1, 0, 1, 1}, "B", 5},
                                    Frame{{0, 0, 2, 1}, "WR", 3, 1, 0}};
    const QByteArray gif = makeGif({2, 1}, frames);

    // The animation as seen by someone who never looked away: each frame's start (from the
    // first frame's) and canvas.
    struct Step {
        std::chrono::milliseconds start;
        QString canvas;
    };
    const auto stepAt = [&gif](std::chrono::milliseconds at) {
        GifComposer composer(GiflibReader::open(gif), fixture::kBackground);
        std::chrono::milliseconds start{0};
        for (;;) {
            const int delayMs = composer.advance().value_or(0);
            if (delayMs <= 0 || start + std::chrono::milliseconds(delayMs) > at)
                return std::pair{Step{start, fixture::canvasText(composer.canvas())},
                                 start + std::chrono::milliseconds(delayMs)};
            start += std::chrono::milliseconds(delayMs);
        }
    };

    FakeClock clock;
    Shown shown;
    GifAnimation* self = nullptr;
    GifAnimation animation(
        composerFor(gif),
        [&](const QImage& canvas) {
            std::scoped_lock lock(shown.mutex);
            shown.times.push_back(clock.now());
            shown.canvases << fixture::canvasText(canvas);
            if (shown.times.size() == std::size_t(hideAfterFrames))
                self->setShown(false);
        },
        clock);
    self = &animation;
    animation.start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), qsizetype(hideAfterFrames), 5000);
    // Hidden, the thread sleeps once the shown frame's time is over: the clock stops there.
    QTRY_VERIFY_WITH_TIMEOUT(animation.isParked(), 5000);
    const AnimationClock::TimePoint settled = clock.now();
    QCOMPARE(shown.count(), qsizetype(hideAfterFrames));
    const AnimationClock::TimePoint first = shown.times.front();
    const auto since = [first](AnimationClock::TimePoint t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - first);
    };
    // It stopped where a frame ends: nothing was decoded past the one shown last.
    QCOMPARE(stepAt(since(settled) - 1ms).second, since(settled));

    clock.pass(std::chrono::milliseconds(hiddenMs));
    const AnimationClock::TimePoint seen = clock.now();
    animation.setShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= hideAfterFrames + 2, 5000);

    std::scoped_lock lock(shown.mutex);
    const auto [expected, nextStart] = stepAt(since(seen));
    QCOMPARE(shown.canvases[hideAfterFrames], expected.canvas);
    QCOMPARE(shown.times[std::size_t(hideAfterFrames)], seen);
    // The frame keeps its place in time: the next one comes when it would have anyway.
    QCOMPARE(since(shown.times[std::size_t(hideAfterFrames) + 1]), nextStart);
    QCOMPARE(shown.canvases[hideAfterFrames + 1], stepAt(nextStart).first.canvas);
}

QTEST_GUILESS_MAIN(TestGifAnimation)
#include "tst_gifanimation.moc"
