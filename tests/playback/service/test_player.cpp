#include "service/PlayerComponent.h"

#include "test_player_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace tunaro {
namespace {

using namespace testing;
using Handle = PlayerComponent::Handle;
using Mode = FakeAudioDevice::Controller::Mode;

std::string listOf(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += '\0';
    }
    list += '\0';
    return list;
}

TEST(PlayerComponentTest, OperationsAreFoundByNameAndType)
{
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::CreatePlayerOp>("CreatePlayer"), nullptr);
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::NewPlayOp>("NewPlay"), nullptr);
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::PlayOp>("Play"), nullptr);
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::SetPauseStateOp>("SetPauseState"), nullptr);
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::RemovePlayerOp>("RemovePlayer"), nullptr);
    EXPECT_NE(PlayerComponent::lookup<PlayerComponent::GetPlayStateOp>("GetPlayState"), nullptr);
    EXPECT_EQ(PlayerComponent::lookup<PlayerComponent::PlayOp>("Stop"), nullptr);
    EXPECT_EQ(PlayerComponent::lookup<PlayerComponent::PlayOp>("createplayer"), nullptr);
    // Play and RemovePlayer share a type; the name decides.
    EXPECT_EQ(PlayerComponent::lookup<PlayerComponent::PlayOp>("RemovePlayer"),
              &PlayerComponent::RemovePlayer);
    EXPECT_EQ(PlayerComponent::lookup<PlayerComponent::SetPauseStateOp>("GetPlayState"), nullptr);
}

TEST(PlayerComponentTest, HandleZeroAndUnknownHandlesDoNothing)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    for (Handle handle : {Handle{0}, Handle{12345}}) {
        SCOPED_TRACE(handle);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        component.Play(handle);
        component.SetPauseState(handle, 1);
        component.SetPauseState(handle, 0);
        EXPECT_EQ(component.GetPlayState(handle), 0);
        component.RemovePlayer(handle);
    }
    EXPECT_EQ(log.controller().opens(), 0);
}

TEST(PlayerComponentTest, EmptyListMakesAPlayerThatPlaysNothing)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    const char empty[] = {'\0', 'x', '\0', '\0'}; // a list that begins with a zero byte is empty
    for (const char* list : {static_cast<const char*>(nullptr), empty}) {
        SCOPED_TRACE(list ? "a list that begins with a zero byte" : "no list");
        const Handle handle = component.CreatePlayer(list, 1);
        EXPECT_NE(handle, 0u);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        EXPECT_EQ(component.GetPlayState(handle), 0);
        component.RemovePlayer(handle);
    }
    EXPECT_EQ(log.controller().opens(), 0);
}

TEST(PlayerComponentTest, StateTable)
{
    OpenLog log(Mode::OnCommand); // buffers stay queued, so the file keeps playing
    auto& device = log.controller();
    PlayerComponent component(log.factory());
    const std::string list = listOf({kOne});
    const Handle handle = component.CreatePlayer(list.c_str(), 1);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(component.GetPlayState(handle), 0) << "CreatePlayer does not start playing";

    // Pause and continue before playing do nothing.
    component.SetPauseState(handle, 1);
    component.SetPauseState(handle, 0);
    EXPECT_EQ(component.GetPlayState(handle), 0);

    component.NewPlay(handle, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(component.GetPlayState(handle), 1);
    ASSERT_TRUE(device.waitForQueued(2, kWait));

    component.SetPauseState(handle, 0); // continue while playing: nothing
    EXPECT_EQ(component.GetPlayState(handle), 1);
    EXPECT_EQ(device.restarts(), 0);

    component.SetPauseState(handle, 1);
    EXPECT_EQ(component.GetPlayState(handle), -1);
    EXPECT_TRUE(device.paused());
    component.SetPauseState(handle, 7); // any non-zero flag; already paused: nothing
    EXPECT_EQ(component.GetPlayState(handle), -1);
    EXPECT_EQ(device.pauses(), 1);

    component.SetPauseState(handle, 0);
    EXPECT_EQ(component.GetPlayState(handle), 1);
    EXPECT_FALSE(device.paused());
    EXPECT_EQ(device.restarts(), 1);

    // NewPlay on a paused player continues the same pipeline.
    component.SetPauseState(handle, 1);
    component.Play(handle);
    EXPECT_EQ(component.GetPlayState(handle), 1);
    EXPECT_FALSE(device.paused());
    EXPECT_EQ(device.opens(), 1);

    // NewPlay on a playing player starts the file again with a new pipeline.
    const auto firstBuffer = [&] { return device.playedBuffers().at(0); };
    device.completeNext(1);
    ASSERT_TRUE(device.waitForPlayed(1, kWait));
    component.NewPlay(handle, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(component.GetPlayState(handle), 1);
    ASSERT_TRUE(device.waitFor([&] { return device.opens() == 2 && device.queuedCount() > 0; }, kWait));
    EXPECT_EQ(log.rates(), (std::vector<int>{kOneRate, kOneRate}));
    device.completeNext(1);
    ASSERT_TRUE(device.waitForPlayed(2, kWait));
    EXPECT_EQ(device.playedBuffers().at(1), firstBuffer()) << "the restart begins at the file's start";

    component.RemovePlayer(handle);
    EXPECT_EQ(component.GetPlayState(handle), 0);
    EXPECT_TRUE(device.paused()) << "removal silences the device at once";
    EXPECT_TRUE(closedSoon(device)) << "and then closes it";
}

TEST(PlayerComponentTest, PlaysTheListInOrderCountTimesThenStops)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    const std::string list = listOf({kOne, kTwo, kThree});
    const Handle handle = component.CreatePlayer(list.c_str(), 2);
    component.NewPlay(handle, nullptr, nullptr, std::nullopt);

    const std::vector<int> expected = repeated({kOneRate, kTwoRate, kThreeRate}, 2);
    ASSERT_TRUE(eventually([&] { return log.rates().size() >= expected.size() && component.GetPlayState(handle) == 0; }));
    EXPECT_EQ(log.rates(), expected);
    EXPECT_TRUE(closedSoon(log.controller()));

    // Finished: it stays stopped, and pause and continue do nothing.
    component.SetPauseState(handle, 1);
    EXPECT_EQ(component.GetPlayState(handle), 0);
    EXPECT_EQ(log.controller().pauses(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.rates(), expected);
    component.RemovePlayer(handle);
}

TEST(PlayerComponentTest, FailedAndMissingFilesAreSkippedAndCountAsPlayed)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    const std::string list = listOf({kMissing, kOne, kNotMpeg, kTwo});
    const Handle handle = component.CreatePlayer(list.c_str(), 2);
    component.NewPlay(handle, nullptr, nullptr, std::nullopt);

    const std::vector<int> expected = repeated({kOneRate, kTwoRate}, 2);
    ASSERT_TRUE(eventually([&] { return log.rates().size() >= expected.size() && component.GetPlayState(handle) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.rates(), expected);
    component.RemovePlayer(handle);
}

TEST(PlayerComponentTest, ZeroOrNegativeCountCyclesUntilRemoved)
{
    for (std::int32_t count : {0, -1, -5}) {
        SCOPED_TRACE(count);
        OpenLog log;
        PlayerComponent component(log.factory());
        const std::string list = listOf({kOne, kMissing, kTwo});
        const Handle handle = component.CreatePlayer(list.c_str(), count);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);

        EXPECT_TRUE(eventually([&] { return log.rates().size() >= 7; }));
        component.RemovePlayer(handle);
        const std::size_t atRemoval = log.rates().size();
        EXPECT_TRUE(closedSoon(log.controller()));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::vector<int> rates = log.rates();
        for (std::size_t i = 0; i < rates.size(); ++i)
            EXPECT_EQ(rates[i], i % 2 == 0 ? kOneRate : kTwoRate) << "at " << i;
        // An open under way at removal may still complete (its device is closed at once).
        EXPECT_LE(rates.size(), atRemoval + 1) << "nothing starts after removal";
    }
}

TEST(PlayerComponentTest, EndlessListOfBadFilesKeepsCyclingAndIsRemovedAtOnce)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    // A copy of its own, so that only this player's opens of the bad file are seen.
    const std::filesystem::path notMpeg = std::filesystem::temp_directory_path() /
                                          ("tunaro-cycling-" + std::to_string(::getpid()) + ".mp3");
    ASSERT_TRUE(std::filesystem::copy_file(kNotMpeg, notMpeg, std::filesystem::copy_options::overwrite_existing));
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, notMpeg.c_str(), IN_OPEN), 0);

    const std::string list = listOf({kMissing, notMpeg.string()});
    const Handle handle = component.CreatePlayer(list.c_str(), 0);
    component.NewPlay(handle, nullptr, nullptr, std::nullopt);
    // Each pass opens the bad file once: three opens are three passes.
    int opens = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (opens < 3 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        alignas(inotify_event) char events[4096];
        const ssize_t length = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_GE(opens, 3) << "the list is played again and again";
    // Stopped between passes (a bad file counts as playing from its open until it fails).
    EXPECT_TRUE(eventually([&] { return component.GetPlayState(handle) == 0; }));

    const auto before = std::chrono::steady_clock::now();
    component.RemovePlayer(handle);
    // Generous bound: only a hang (a wait that removal cannot end) fails this.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(log.controller().opens(), 0);
    std::filesystem::remove(notMpeg);
}

// A name that failed to open and is opened again at once has two failure events queued, and
// only the second belongs to a pipeline that still counts: the player must move on once, and
// the next file must then play to its end.
TEST(PlayerComponentTest, EventsOfReplacedPipelinesAreDropped)
{
    std::size_t wholeFile = 0; // kOne's PCM as the device hears it
    {
        OpenLog log;
        PlayerComponent component(log.factory());
        const std::string list = listOf({kOne});
        const Handle handle = component.CreatePlayer(list.c_str(), 1);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        ASSERT_TRUE(eventually([&] { return !log.rates().empty() && component.GetPlayState(handle) == 0; }));
        wholeFile = log.controller().playedBytes().size();
        ASSERT_GT(wholeFile, 0u);
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        OpenLog log;
        auto& device = log.controller();
        PlayerComponent component(log.factory());
        const std::string list = listOf({kMissing, kOne});
        const Handle handle = component.CreatePlayer(list.c_str(), 1);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        EXPECT_TRUE(eventually([&] { return device.playedBytes().size() >= wholeFile; }, std::chrono::seconds(3)))
            << "the file after the failed name was cut short";
        EXPECT_TRUE(eventually([&] { return component.GetPlayState(handle) == 0; }));
        component.RemovePlayer(handle);
    }
}

// Removal racing the player's own move to the next file: files end at once, so the player's
// thread is busy replacing pipelines while the owner removes it. Run under ThreadSanitizer.
TEST(PlayerComponentTest, RemovalRacesTheMoveToTheNextFile)
{
    OpenLog log;
    PlayerComponent component(log.factory());
    log.controller().setRecordBytes(false);
    const std::size_t threadsBefore = threadCount();
    const std::string list = listOf({kOne, kMissing, kNotMpeg, kTwo});
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < 200; ++round) {
        const Handle handle = component.CreatePlayer(list.c_str(), round % 2 == 0 ? 0 : 2);
        ASSERT_NE(handle, 0u);
        component.NewPlay(handle, nullptr, nullptr, std::nullopt);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        if (round % 3 == 0)
            component.SetPauseState(handle, 1);
        component.RemovePlayer(handle);
        // A joined thread may stay listed for a moment while the kernel finishes its exit.
        ASSERT_TRUE(eventually([&] { return threadCount() == threadsBefore; }))
            << "round " << round << ": a thread outlived the removal";
        ASSERT_TRUE(closedSoon(log.controller())) << "round " << round;
    }
}

} // namespace
} // namespace tunaro
