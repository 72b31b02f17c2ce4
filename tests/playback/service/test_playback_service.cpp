#include "service/PlaybackService.h"
#include "support/CaseName.h"
#include "support/Fixtures.h"

#include "pipeline/DescriptorFileSource.h"
#include "pipeline/FileReader.h"
#include "testing/BlockingFileSource.h"
#include "test_player_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tunaro {
namespace {

using namespace testing;
using Mode = FakeAudioDevice::Controller::Mode;

// Waits until the current player has finished its list and returns the rates it opened.
std::vector<int> playedThrough(PlaybackService& service, OpenLog& log, std::size_t expectedFiles)
{
    PlayerComponent& component = service.playerComponent();
    EXPECT_TRUE(eventually([&] {
        return log.rates().size() >= expectedFiles
            && component.GetPlayState(service.currentPlayerHandle()) == 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // nothing more may follow
    return log.rates();
}

TEST(PlaybackServiceTest, PlayCounts)
{
    struct Case {
        const char* what;
        std::function<void(PlaybackService&)> call;
        std::vector<int> expected; // rates opened once the player has stopped
        bool makesPlayer;
    };
    const std::vector<Case> cases = {
        {"count omitted plays once", [](PlaybackService& s) { s.PlayMp3(kOne); }, {kOneRate}, true},
        {"count 1", [](PlaybackService& s) { s.PlayMp3(1, kOne, kTwo); }, {kOneRate, kTwoRate}, true},
        {"count 3", [](PlaybackService& s) { s.PlayMp3(3, kOne); }, {kOneRate, kOneRate, kOneRate}, true},
        {"count 0 only stops", [](PlaybackService& s) { s.PlayMp3(0, kOne); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenLog log;
        PlaybackService service(log.factory());
        c.call(service);
        EXPECT_EQ(service.currentPlayerHandle() != 0, c.makesPlayer);
        EXPECT_EQ(playedThrough(service, log, c.expected.size()), c.expected);
    }
}

TEST(PlaybackServiceTest, NegativeCountPlaysWithoutEnd)
{
    for (std::int32_t count : {-1, -5}) {
        SCOPED_TRACE(count);
        OpenLog log;
        PlaybackService service(log.factory());
        service.PlayMp3(count, kOne);
        EXPECT_TRUE(eventually([&] { return log.rates().size() >= 4; }));
        service.RemoveCurrentPlayer();
        EXPECT_EQ(service.currentPlayerHandle(), 0u);
        EXPECT_TRUE(closedSoon(log.controller()));
    }
}

TEST(PlaybackServiceTest, NameArgumentsAreGatheredInOrderSkippingEmptyAndAbsent)
{
    struct Case {
        const char* what;
        std::function<void(PlaybackService&)> call;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"texts of several kinds",
         [](PlaybackService& s) { s.PlayMp3(kOne.c_str(), std::string_view(kTwo), std::optional<std::string>(kThree)); },
         {kOneRate, kTwoRate, kThreeRate}},
        {"empty and absent texts",
         [](PlaybackService& s) {
             s.PlayMp3(std::string(), kTwo, static_cast<const char*>(nullptr), std::optional<std::string>(), "", kOne);
         },
         {kTwoRate, kOneRate}},
        {"array with empty and absent elements",
         [](PlaybackService& s) { s.PlayMp3(NameArray{"", kThree, std::nullopt, kOne, ""}); },
         {kThreeRate, kOneRate}},
        {"two dimensions in storage order",
         [](PlaybackService& s) {
             s.PlayMp3(NameArray({2, 3}, {kTwo, "", kOne, std::nullopt, kThree, kTwo}));
         },
         {kTwoRate, kOneRate, kThreeRate, kTwoRate}},
        {"array shorter than its dimensions; zero-sized array",
         [](PlaybackService& s) { s.PlayMp3(NameArray({2, 2}, {kOne, kTwo}), NameArray({0, 4}, {kThree})); },
         {kOneRate, kTwoRate}},
        {"nested containers as a two-dimensional array",
         [](PlaybackService& s) {
             const std::vector<std::vector<std::string>> grid{{kOne, ""}, {}, {kThree, kTwo}};
             s.PlayMp3(grid);
         },
         {kOneRate, kThreeRate, kTwoRate}},
        {"texts and arrays mixed, with a count",
         [](PlaybackService& s) {
             const std::array<const char*, 3> names{nullptr, kTwo.c_str(), ""};
             s.PlayMp3(1, kThree, names, std::vector<std::string>{kOne});
         },
         {kThreeRate, kTwoRate, kOneRate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenLog log;
        PlaybackService service(log.factory());
        c.call(service);
        EXPECT_NE(service.currentPlayerHandle(), 0u);
        EXPECT_EQ(playedThrough(service, log, c.expected.size()), c.expected);
    }
}

// Calls that name nothing playable, each made while a file plays.
struct NothingToPlay {
    const char* name;
    void (*call)(PlaybackService&);
    friend void PrintTo(const NothingToPlay& c, std::ostream* out) { *out << c.name; }
};

class PlaybackServiceNothingToPlay : public ::testing::TestWithParam<NothingToPlay> {};

TEST_P(PlaybackServiceNothingToPlay, StopsThePreviousPlaybackAndMakesNoPlayer)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    PlaybackService service(log.factory());
    service.PlayMp3(kOne);
    ASSERT_TRUE(device.waitForQueued(1, kWait));

    GetParam().call(service);
    EXPECT_EQ(service.currentPlayerHandle(), 0u);
    EXPECT_TRUE(device.paused()) << "silent at once";
    EXPECT_TRUE(closedSoon(device));

    // With no current player, pause and continue do nothing.
    service.PauseMp3();
    service.ResumeMp3();
    EXPECT_EQ(device.pauses(), 1) << "the removal's only";
    EXPECT_EQ(device.restarts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PlaybackServiceNothingToPlay,
    ::testing::Values(
        NothingToPlay{"an empty name", [](PlaybackService& s) { s.PlayMp3(std::string()); }},
        NothingToPlay{"empty and absent names", [](PlaybackService& s) { s.PlayMp3("", std::optional<std::string>()); }},
        NothingToPlay{"an array of empty and absent names",
                      [](PlaybackService& s) { s.PlayMp3(NameArray{std::nullopt, ""}); }},
        NothingToPlay{"an empty list", [](PlaybackService& s) { s.PlayMp3(std::vector<std::string>{}); }},
        NothingToPlay{"a name with a zero byte, which cannot name a file",
                      [](PlaybackService& s) { s.PlayMp3(std::string("a\0b", 3)); }}),
    ByCaseName{});

TEST(PlaybackServiceTest, MissingFileMakesAPlayerThatEndsStoppedSilently)
{
    OpenLog log;
    PlaybackService service(log.factory());
    service.PlayMp3(kMissing);
    EXPECT_NE(service.currentPlayerHandle(), 0u);
    EXPECT_TRUE(playedThrough(service, log, 0).empty());
    EXPECT_EQ(service.playerComponent().GetPlayState(service.currentPlayerHandle()), 0);
}

TEST(PlaybackServiceTest, PauseAndResume)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    PlaybackService service(log.factory());
    auto state = [&] { return service.playerComponent().GetPlayState(service.currentPlayerHandle()); };

    service.PauseMp3(); // nothing played yet
    service.ResumeMp3();
    service.PlayMp3(kOne);
    ASSERT_TRUE(device.waitForQueued(1, kWait));
    EXPECT_EQ(state(), 1);

    service.ResumeMp3(); // continue without a pause
    EXPECT_EQ(device.restarts(), 0);
    service.PauseMp3();
    service.PauseMp3(); // twice
    EXPECT_EQ(state(), -1);
    EXPECT_EQ(device.pauses(), 1);
    EXPECT_TRUE(device.paused());

    // Buffers allowed to complete are held while paused.
    const std::size_t playedBefore = device.playedBuffers().size();
    device.completeNext(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(device.playedBuffers().size(), playedBefore);

    service.ResumeMp3(); // one continue resumes
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(device.restarts(), 1);
    EXPECT_TRUE(device.waitForPlayed(playedBefore + 2, kWait));
}

TEST(PlaybackServiceTest, PauseAfterTheListHasFinishedDoesNothing)
{
    OpenLog log;
    PlaybackService service(log.factory());
    service.PlayMp3(kOne);
    ASSERT_EQ(playedThrough(service, log, 1), std::vector<int>{kOneRate});
    service.PauseMp3();
    service.ResumeMp3();
    EXPECT_EQ(service.playerComponent().GetPlayState(service.currentPlayerHandle()), 0);
    EXPECT_EQ(log.controller().pauses(), 0);
    EXPECT_EQ(log.controller().restarts(), 0);
}

TEST(PlaybackServiceTest, PlayWhilePausedDropsThePausedAudioAndPlaysTheNewFile)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    PlaybackService service(log.factory());
    service.PlayMp3(kOne);
    ASSERT_TRUE(device.waitForQueued(2, kWait));
    service.PauseMp3();
    const auto first = service.currentPlayerHandle();

    service.PlayMp3(kTwo);
    EXPECT_NE(service.currentPlayerHandle(), first);
    ASSERT_TRUE(device.waitFor([&] { return device.opens() == 2 && device.queuedCount() > 0; }, kWait));
    EXPECT_TRUE(eventually([&] { return device.droppedBuffers().size() >= 2; }))
        << "the paused audio is dropped, not played";
    EXPECT_EQ(device.playedBuffers().size(), 0u);
    EXPECT_EQ(log.rates(), (std::vector<int>{kOneRate, kTwoRate}));
    EXPECT_EQ(service.playerComponent().GetPlayState(service.currentPlayerHandle()), 1);
    EXPECT_FALSE(device.paused());
    device.completeNext(1);
    EXPECT_TRUE(device.waitForPlayed(1, kWait)) << "the new file plays, not paused";
}

TEST(PlaybackServiceTest, SameFileTwiceStartsItAgainFromItsBeginning)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    PlaybackService service(log.factory());
    service.PlayMp3(kOne);
    device.completeNext(3);
    ASSERT_TRUE(device.waitForPlayed(3, kWait));

    service.PlayMp3(kOne);
    ASSERT_TRUE(device.waitFor([&] { return device.opens() == 2 && device.queuedCount() > 0; }, kWait));
    device.completeNext(3);
    ASSERT_TRUE(device.waitForPlayed(6, kWait));
    const auto played = device.playedBuffers();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(played[3 + i], played[i]) << "buffer " << i;
}

TEST(PlaybackServiceTest, DestructionWhilePlayingStopsTheSound)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    {
        PlaybackService service(log.factory());
        service.PlayMp3(-1, kOne, kTwo);
        ASSERT_TRUE(device.waitForQueued(2, kWait));
    }
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.queuedCount(), 0u);
    EXPECT_EQ(device.playedBuffers().size(), 0u);
}

// What the desktop is shown: the state, the file and the time played, and a call whenever they
// may have changed, from the service's own operations and from the player's thread.
TEST(PlaybackServiceTest, StateFileAndPlayedTimeAreToldAndTheirChangesAnnounced)
{
    OpenLog log(Mode::OnCommand);
    auto& device = log.controller();
    PlaybackService service(log.factory());
    std::mutex mutex;
    std::vector<std::thread::id> calls; // the thread of each change call
    service.setChangeListener([&] {
        std::scoped_lock lock(mutex);
        calls.push_back(std::this_thread::get_id());
    });
    auto callCount = [&] {
        std::scoped_lock lock(mutex);
        return calls.size();
    };
    using State = PlaybackService::State;
    EXPECT_EQ(service.state(), State::None);
    EXPECT_EQ(service.currentFileName(), "");
    EXPECT_EQ(service.playedMicroseconds(), 0);

    service.PlayMp3(kOne);
    EXPECT_EQ(service.state(), State::Playing);
    EXPECT_EQ(service.currentFileName(), kOne);
    EXPECT_GE(callCount(), 1u);
    ASSERT_TRUE(device.waitForQueued(3, kWait));
    EXPECT_EQ(service.playedMicroseconds(), 0) << "queued is not played";
    device.completeNext(3);
    ASSERT_TRUE(device.waitForPlayed(3, kWait));
    std::size_t bytes = 0;
    for (const auto& buffer : device.playedBuffers())
        bytes += buffer.size();
    const auto format = device.format().value();
    const std::int64_t expected = static_cast<std::int64_t>(bytes) * 1'000'000
                                  / (format.sampleRate * format.channels * format.bitsPerSample / 8);
    EXPECT_EQ(service.playedMicroseconds(), expected);
    EXPECT_NEAR(static_cast<double>(expected), 3 * 1152 * 1e6 / kOneRate, 1.0) << "three frames";

    const std::size_t beforePause = callCount();
    service.PauseMp3();
    EXPECT_EQ(service.state(), State::Paused);
    EXPECT_GT(callCount(), beforePause);
    device.completeNext(2); // held by the paused device
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(service.playedMicroseconds(), expected);
    service.ResumeMp3();
    EXPECT_EQ(service.state(), State::Playing);

    // Left to play a list through: the player's thread announces the next file and the end.
    OpenLog quick;
    PlaybackService listed(quick.factory());
    std::atomic<int> fromPlayerThread{0};
    const auto uiThread = std::this_thread::get_id();
    listed.setChangeListener([&] {
        if (std::this_thread::get_id() != uiThread)
            ++fromPlayerThread;
    });
    listed.PlayMp3(1, kOne, kTwo);
    ASSERT_TRUE(eventually([&] { return listed.state() == State::Ended; }));
    EXPECT_TRUE(eventually([&] { return fromPlayerThread.load() >= 2; })) << "next file, then the end";
    EXPECT_EQ(listed.currentFileName(), kOne) << "back at the list's start";
    EXPECT_EQ(listed.playedMicroseconds(), 0);

    const std::size_t beforeRemove = callCount();
    service.RemoveCurrentPlayer();
    EXPECT_EQ(service.state(), State::None);
    EXPECT_EQ(service.currentFileName(), "");
    EXPECT_EQ(callCount(), beforeRemove + 1);
    service.RemoveCurrentPlayer(); // nothing left to change: no call
    EXPECT_EQ(callCount(), beforeRemove + 1);
}

// A file on a mount that stopped answering, at its open (lookup, open) or mid-read: while the
// call hangs, 播放 of it, 暂停, 继续, another file and the service's end each come back at once,
// the next file plays, a second 播放 of the stuck file waits for the stuck call instead of
// making another, and once the call returns nothing of it is left.
class PlaybackServiceStuckCall : public ::testing::TestWithParam<bool> {}; // true: the open hangs

TEST_P(PlaybackServiceStuckCall, HoldsNothingUp)
{
    const bool atOpen = GetParam();
    const std::string stuckName = "on-a-mount-that-stopped-answering.mp3";
    const auto bound = FileReader::kStuckReadWait + std::chrono::milliseconds(1750); // loaded machine
    const auto timed = [](const std::function<void()>& call) {
        const auto before = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - before;
    };
    std::thread([] {}).join(); // a sanitizer starts a helper thread with the first thread made

    auto stuck = std::make_shared<BlockingFileSource::Controller>(readFile(kOne));
    if (atOpen)
        stuck->blockOpens();
    else
        stuck->blockAt(8192); // about half of it
    const FileSourceOpener stuckOpener = stuck->opener();
    // By value: a left-behind thread holds its own copy of the opener.
    const FileSourceOpener open = [stuckOpener, stuckName](const std::string& name) {
        return name == stuckName ? stuckOpener(name) : DescriptorFileSource::open(name);
    };
    const std::size_t threadsBefore = threadCount();
    {
        OpenLog log;
        auto service = std::make_unique<PlaybackService>(log.factory(), open);
        EXPECT_LT(timed([&] { service->PlayMp3(stuckName); }), bound);
        ASSERT_TRUE(stuck->waitUntilBlocked(kWait));
        EXPECT_LT(timed([&] { service->PauseMp3(); }), bound);
        EXPECT_LT(timed([&] { service->ResumeMp3(); }), bound);
        EXPECT_LT(timed([&] { service->PlayMp3(kTwo); }), bound);
        EXPECT_TRUE(eventually([&] { return !log.rates().empty() && log.rates().back() == kTwoRate; }))
            << "the next file plays at once";

        EXPECT_LT(timed([&] { service->PlayMp3(stuckName); }), bound); // waits for its turn
        EXPECT_LT(timed([&] { service.reset(); }), bound);
    }
    EXPECT_EQ(stuck->liveSources(), atOpen ? 0 : 1) << "the left-behind reader keeps what it holds";
    stuck->release();
    EXPECT_TRUE(stuck->waitUntilFreed(kWait));
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads";
}

INSTANTIATE_TEST_SUITE_P(Where, PlaybackServiceStuckCall, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "the_open_hangs" : "a_read_hangs";
                         });

// 播放 clicked again and again on a file whose open or first read hangs: every call comes back
// at once, and however many retries there were, one thread and at most one descriptor are held
// for the stuck call, with the latest retry waiting for it. Once the call returns, that retry
// plays the file.
TEST_P(PlaybackServiceStuckCall, RetriesHoldABoundedNumberOfThreadsAndDescriptors)
{
    const bool atOpen = GetParam();
    constexpr int kClicks = 200;
    const std::string stuckName = "retried-on-a-mount-that-stopped-answering.mp3";
    std::thread([] {}).join(); // a sanitizer starts a helper thread with the first thread made
    auto stuck = std::make_shared<BlockingFileSource::Controller>(readFile(kOne));
    if (atOpen)
        stuck->blockOpens();
    else
        stuck->blockAt(0); // the leading tag's read: no audio reaches the device
    // However the test ends: a call left stuck would hold up every later attempt at the name.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [stuck](void*) { stuck->release(); });
    const std::size_t threadsBefore = threadCount();
    const std::size_t fdsBefore = descriptorCount();
    {
        OpenLog log;
        PlaybackService service(log.factory(), stuck->opener());
        service.PlayMp3(stuckName);
        ASSERT_TRUE(stuck->waitUntilBlocked(kWait));

        std::size_t mostThreads = 0;
        std::size_t mostFds = 0;
        for (int click = 0; click < kClicks; ++click) {
            const auto before = std::chrono::steady_clock::now();
            service.PlayMp3(stuckName);
            ASSERT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "click " << click;
            mostThreads = std::max(mostThreads, threadCount());
            mostFds = std::max(mostFds, descriptorCount());
        }
        // Generous: the stages of retired pipelines end a moment after they are told to stop.
        EXPECT_LT(mostThreads, threadsBefore + 60);
        EXPECT_LT(mostFds, fdsBefore + 30);
        // Settled: the stuck thread and its descriptor, the player's and retirer's threads and
        // the current pipeline's three.
        EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore + 6; })) << threadCount();
        EXPECT_LE(descriptorCount(), fdsBefore + 1);
        EXPECT_EQ(stuck->liveSources(), atOpen ? 0 : 1);
        EXPECT_EQ(service.state(), PlaybackService::State::Playing);
        EXPECT_TRUE(log.rates().empty());

        stuck->release();
        EXPECT_TRUE(eventually([&] { return log.rates() == std::vector<int>{kOneRate}; }))
            << "the latest retry plays once the stuck call has returned";
        EXPECT_TRUE(eventually([&] { return service.state() == PlaybackService::State::Ended; }));
    }
    EXPECT_TRUE(stuck->waitUntilFreed(kWait));
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads";
    EXPECT_EQ(descriptorCount(), fdsBefore);
}

// A device that cannot be opened (the sound server gone) fails the file: the list goes on with
// the next one, and at its end the player says it has stopped.
TEST(PlaybackServiceTest, ADeviceThatCannotOpenFailsTheFileAndTheListGoesOn)
{
    OpenLog log;
    auto refusing = std::make_shared<FakeAudioDevice::Controller>(Mode::Immediate);
    refusing->setOpenFails(true);
    std::atomic<int> made{0};
    const AudioDeviceFactory firstRefused = [&, good = log.factory(), bad = refusing->factory()] {
        return made++ == 0 ? bad() : good();
    };
    PlaybackService service(firstRefused);
    service.PlayMp3(1, kOne, kTwo);
    EXPECT_EQ(playedThrough(service, log, 1), std::vector<int>{kTwoRate});
    EXPECT_EQ(service.state(), PlaybackService::State::Ended);

    refusing->setOpenFails(true);
    PlaybackService silent(refusing->factory());
    silent.PlayMp3(kOne);
    EXPECT_TRUE(eventually([&] { return silent.state() == PlaybackService::State::Ended; }))
        << "not playing in silence for ever";
}

} // namespace
} // namespace tunaro
