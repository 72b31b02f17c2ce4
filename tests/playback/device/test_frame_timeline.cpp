// The arithmetic that tells the ALSA device which queued buffers have been heard, from what ALSA
// took and the delay it reports, checked over the states a real device passes through: before
// the first write, playing, after an underrun, after a drop-and-rewrite pause, and run dry.

#include "device/FrameTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tunaro {
namespace {

using namespace std::chrono_literals;

constexpr unsigned rate = 44100;
constexpr std::uint64_t buffer = 1152; // one MPEG-1 frame's worth
// The time of every write, where the time does not matter; questions are asked long after, so
// that what was written after preparing again may all have been heard by the clock (see
// FrameTimelineRealTime for that bound).
const FrameTimeline::Clock::time_point at{};
const FrameTimeline::Clock::time_point later = at + std::chrono::hours(1);

// Queues n whole buffers and hands all of them to ALSA.
void playBuffers(FrameTimeline& t, int n)
{
    for (int i = 0; i < n; ++i)
        t.place(buffer);
    t.wrote(n * buffer, at);
}

struct HeardCase {
    std::string name;
    std::function<void(FrameTimeline&)> steps;
    std::int64_t delay;  // what ALSA reports
    std::uint64_t heard; // the first frame not yet heard
};

class FrameTimelineHeard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(FrameTimelineHeard, MapsTheDelayOntoTheQueue)
{
    const HeardCase& c = GetParam();
    FrameTimeline t(rate);
    c.steps(t);
    EXPECT_EQ(t.heardTo(c.delay, later), c.heard);
    EXPECT_LE(t.heardTo(c.delay, later), t.writeFrame()) << "nothing not yet written can have been heard";
}

const HeardCase heardCases[] = {
    {"NothingWrittenYet", [](FrameTimeline& t) { t.place(buffer); }, 0, 0},
    {"NothingWrittenYetWhateverTheDelay", [](FrameTimeline& t) { t.place(buffer); }, 4000, 0},
    {"DelayCountsBackFromTheLastFrameWritten", [](FrameTimeline& t) { playBuffers(t, 2); }, 1000, 2 * buffer - 1000},
    {"NoDelayMeansAllHeard", [](FrameTimeline& t) { playBuffers(t, 2); }, 0, 2 * buffer},
    {"NegativeDelayMeansAllHeard", [](FrameTimeline& t) { playBuffers(t, 2); }, -7, 2 * buffer},
    // The server's latency comes on top of what was written: nothing is out yet.
    {"DelayBeyondWhatWasWrittenMeansNothingHeard", [](FrameTimeline& t) { playBuffers(t, 1); }, 5000, 0},
    {"PartWrittenBufferCountsOnlyWhatWasWritten",
     [](FrameTimeline& t) {
         t.place(buffer);
         t.place(buffer);
         t.wrote(buffer + 100, at);
     },
     50, buffer + 50},
    // After an underrun ALSA counts afresh: the delay is measured against the new count only.
    {"AfterAnUnderrunTheDelayCountsFromTheNewStart",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.restartCount();
         playBuffers(t, 1);
     },
     buffer / 2, 3 * buffer - buffer / 2},
    {"AfterAnUnderrunALargeDelayStopsAtTheNewStart",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.restartCount();
         playBuffers(t, 1);
     },
     5000, 2 * buffer},
    {"AfterAnUnderrunBeforeTheNextWriteAllIsHeard",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.restartCount();
     },
     3000, 2 * buffer},
    // Dropped at frame 1900 and written again from there: ALSA's new count starts at 1900.
    {"AfterARewindTheDelayCountsFromTheRewindPoint",
     [](FrameTimeline& t) {
         playBuffers(t, 3);
         t.rewind(1900, buffer);
         t.wrote(1000, at);
     },
     400, 1900 + 1000 - 400},
    {"AfterARewindBeforeTheNextWriteNothingMoreIsHeard",
     [](FrameTimeline& t) {
         playBuffers(t, 3);
         t.rewind(1900, buffer);
     },
     800, 1900},
    // Silence after the last buffer carries the stream's end out: the delay counts it too, and
    // the last buffer is heard once no more than the silence is left.
    {"SilenceAfterTheEndIsCountedInTheDelay",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.wroteSilence(4000, at);
     },
     4000 + 300, 2 * buffer - 300},
    {"SilenceLeftMeansTheEndWasHeard",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.wroteSilence(4000, at);
     },
     1500, 2 * buffer},
    {"TheEndCountsOnlyOnceSomeOfTheSilenceWasHeard",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.wroteSilence(4000, at);
     },
     3000, 2 * buffer - 1},
    {"ABufferQueuedAfterSilenceFollowsIt",
     [](FrameTimeline& t) {
         playBuffers(t, 1);
         t.wroteSilence(500, at);
         EXPECT_EQ(t.place(buffer), buffer + 500);
         t.wrote(buffer, at);
     },
     buffer + 100, 500 + 2 * buffer - buffer - 100},
    {"SilenceDroppedByARewindIsForgotten",
     [](FrameTimeline& t) {
         playBuffers(t, 2);
         t.wroteSilence(4000, at);
         t.rewind(buffer + 10, buffer);
         t.wrote(buffer - 10, at);
     },
     200, 2 * buffer - 200},
    {"AfterAClearTheTimelineStartsAgain",
     [](FrameTimeline& t) {
         playBuffers(t, 3);
         t.clear();
         playBuffers(t, 1);
     },
     100, buffer - 100},
};

INSTANTIATE_TEST_SUITE_P(States, FrameTimelineHeard, ::testing::ValuesIn(heardCases),
                         [](const auto& info) { return info.param.name; });

// After ALSA is prepared again, the pulse plugin's delay tells far less left than there is for
// about half a second: what was written since counts as heard no faster than the clock, from the
// first frame written, less kRestartAllowance. A stream as first opened keeps the delay as told.
struct RealTimeCase {
    std::string name;
    std::function<void(FrameTimeline&)> prepare; // what happened before the second write
    std::chrono::milliseconds after;             // since the second write, delay 0 told
    std::uint64_t heard;
};

class FrameTimelineRealTime : public ::testing::TestWithParam<RealTimeCase> {};

TEST_P(FrameTimelineRealTime, CountsNoFasterThanTheClockOncePreparedAgain)
{
    const RealTimeCase& c = GetParam();
    FrameTimeline t(rate);
    playBuffers(t, 2);
    c.prepare(t);
    const std::uint64_t start = t.writeFrame();
    const auto t0 = at + std::chrono::seconds(10);
    t.place(rate); // a second of sound
    t.wrote(rate / 2, t0);
    t.wrote(rate / 2, t0 + std::chrono::milliseconds(100)); // the count's clock runs from its first write
    EXPECT_EQ(t.heardTo(0, t0 + c.after) - start, c.heard);
}

constexpr auto allowance = FrameTimeline::kRestartAllowance;
const RealTimeCase realTimeCases[] = {
    {"FirstOpenedTheDelayHolds", [](FrameTimeline&) {}, 0ms, rate},
    {"AfterAnUnderrunNothingAtOnce", [](FrameTimeline& t) { t.restartCount(); }, 0ms, 0},
    {"AfterAnUnderrunNothingWithinTheAllowance", [](FrameTimeline& t) { t.restartCount(); }, allowance, 0},
    {"AfterAnUnderrunAsTheClockGoes", [](FrameTimeline& t) { t.restartCount(); }, allowance + 500ms, rate / 2},
    {"AfterADropAsTheClockGoes", [](FrameTimeline& t) { t.rewind(2 * buffer, buffer); }, allowance + 250ms, rate / 4},
    {"AfterAClearAsTheClockGoes", [](FrameTimeline& t) { t.clear(); }, allowance + 250ms, rate / 4},
    {"OnceTheClockAllowsAllTheDelayHolds", [](FrameTimeline& t) { t.restartCount(); }, allowance + 2000ms, rate},
};

INSTANTIATE_TEST_SUITE_P(Preparations, FrameTimelineRealTime, ::testing::ValuesIn(realTimeCases),
                         [](const auto& info) { return info.param.name; });

TEST(FrameTimeline, PlacesBuffersEndToEndAndTracksWhatIsLeftToWrite)
{
    FrameTimeline t(rate);
    EXPECT_EQ(t.place(buffer), 0u);
    EXPECT_EQ(t.place(100), buffer);
    EXPECT_EQ(t.place(buffer), buffer + 100);
    EXPECT_EQ(t.queueEnd(), 2 * buffer + 100);
    EXPECT_FALSE(t.allWritten());
    t.wrote(2 * buffer, at);
    EXPECT_EQ(t.writeFrame(), 2 * buffer);
    EXPECT_FALSE(t.allWritten());
    t.wrote(100, at);
    EXPECT_TRUE(t.allWritten());
    EXPECT_EQ(t.written(), 2 * buffer + 100);
    t.restartCount();
    EXPECT_EQ(t.written(), 0u);
    EXPECT_EQ(t.writeFrame(), 2 * buffer + 100) << "an underrun moves nothing on the timeline";
    t.clear();
    EXPECT_EQ(t.queueEnd(), 0u);
    EXPECT_EQ(t.writeFrame(), 0u);
    EXPECT_EQ(t.place(buffer), 0u);
}

// A pause on a device that cannot pause drops what ALSA holds and writes again from the first
// frame not yet heard, but never from before the oldest buffer still queued (whose predecessors
// have already been given back to their owner).
struct RewindCase {
    std::string name;
    std::optional<std::uint64_t> heard;
    std::uint64_t firstKept;
    std::uint64_t writeFrame; // where writing starts again
};

class FrameTimelineRewind : public ::testing::TestWithParam<RewindCase> {};

TEST_P(FrameTimelineRewind, WritesAgainFromTheFirstFrameNotHeard)
{
    const RewindCase& c = GetParam();
    FrameTimeline t(rate);
    playBuffers(t, 3);
    t.rewind(c.heard, c.firstKept);
    EXPECT_EQ(t.writeFrame(), c.writeFrame);
    EXPECT_EQ(t.written(), 0u) << "ALSA holds nothing after a drop";
    EXPECT_EQ(t.queueEnd(), 3 * buffer) << "what is queued stays where it is";
    EXPECT_EQ(t.allWritten(), c.writeFrame == 3 * buffer);
}

const RewindCase rewindCases[] = {
    {"InsideTheOldestQueuedBuffer", 1900, buffer, 1900},
    {"AtTheStartOfTheOldestQueuedBuffer", buffer, buffer, buffer},
    {"NeverBeforeTheOldestQueuedBuffer", 500, buffer, buffer},
    {"EverythingHeard", 3 * buffer, 3 * buffer, 3 * buffer},
    {"HeardNotKnownStaysWhereItWas", std::nullopt, buffer, 3 * buffer},
};

INSTANTIATE_TEST_SUITE_P(Points, FrameTimelineRewind, ::testing::ValuesIn(rewindCases),
                         [](const auto& info) { return info.param.name; });

// Run dry with everything written, ALSA tells no more delay; the server may still hold the last
// few ms. The delay seen when it ran dry is played out at the stream's rate.
struct DryCase {
    std::string name;
    std::optional<std::int64_t> delay;   // told when first seen dry
    std::chrono::microseconds after;     // since then
    std::uint64_t heard;
};

class FrameTimelineDry : public ::testing::TestWithParam<DryCase> {};

TEST_P(FrameTimelineDry, PlaysTheTailOutAtTheStreamRate)
{
    const DryCase& c = GetParam();
    FrameTimeline t(rate);
    playBuffers(t, 2);
    const auto t0 = FrameTimeline::Clock::now();
    t.ranDry(t0, c.delay);
    EXPECT_TRUE(t.dry());
    EXPECT_EQ(t.dryHeardTo(t0 + c.after), c.heard);
}

constexpr std::uint64_t end = 2 * buffer;
const DryCase dryCases[] = {
    {"TailNotYetHeard", 441, 0us, end - 441},
    {"HalfTheTailHeard", 441, 5ms, end - 441 + 220},
    {"WholeTailHeard", 441, 10ms, end},
    {"LongAfter", 441, 3s, end},
    {"NoDelayToldMeansAllHeard", std::nullopt, 0us, end},
    {"DelayBeyondWhatWasWrittenStopsAtTheStart", 50000, 0us, 0},
    {"NegativeDelayMeansAllHeard", -3, 0us, end},
};

TEST(FrameTimeline, RunDryAfterSilenceTheEndIsHeardOnceOnlySilenceIsLeft)
{
    FrameTimeline t(rate);
    playBuffers(t, 2);
    t.wroteSilence(441, at);
    const auto t0 = FrameTimeline::Clock::now();
    t.ranDry(t0, 441 + 441);
    EXPECT_EQ(t.dryHeardTo(t0), end - 441);
    EXPECT_EQ(t.dryHeardTo(t0 + 5ms), end - 221);
    EXPECT_EQ(t.dryHeardTo(t0 + 10ms), end - 1) << "the end counts once the silence after it was heard";
    EXPECT_EQ(t.dryHeardTo(t0 + 20ms), end);
    EXPECT_EQ(t.dryHeardTo(t0 + 25ms), end) << "silence is never counted as a buffer's sound";
}

INSTANTIATE_TEST_SUITE_P(Tails, FrameTimelineDry, ::testing::ValuesIn(dryCases),
                         [](const auto& info) { return info.param.name; });

TEST(FrameTimeline, TheFirstSightOfRunningDryCountsAndPreparingAgainEndsIt)
{
    FrameTimeline t(rate);
    playBuffers(t, 2);
    const auto t0 = FrameTimeline::Clock::now();
    t.ranDry(t0, 441);
    t.ranDry(t0 + 5ms, 441); // seen dry again: the tail goes on from the first sight
    EXPECT_EQ(t.dryHeardTo(t0 + 5ms), end - 441 + 220);

    const struct {
        const char* name;
        std::function<void(FrameTimeline&)> prepareAgain;
    } cases[] = {
        {"restartCount", [](FrameTimeline& t) { t.restartCount(); }},
        {"rewind", [](FrameTimeline& t) { t.rewind(std::nullopt, 0); }},
        {"clear", [](FrameTimeline& t) { t.clear(); }},
    };
    for (const auto& [name, prepareAgain] : cases) {
        SCOPED_TRACE(name);
        FrameTimeline d(rate);
        playBuffers(d, 2);
        d.ranDry(t0, 441);
        prepareAgain(d);
        EXPECT_FALSE(d.dry());
        // A new dry spell notes its own tail.
        playBuffers(d, 1);
        d.ranDry(t0 + 1s, 100);
        EXPECT_EQ(d.dryHeardTo(t0 + 1s), d.writeFrame() - 100);
    }
}

} // namespace
} // namespace tunaro
