// Thousands of random PlayMp3 / PauseMp3 / ResumeMp3 / RemoveCurrentPlayer calls over good,
// damaged, missing and special files, with random counts and name arguments of every shape,
// against the fake device (completing at once, or at random times from a thread of the test)
// and against the real ALSA device into a sound server. A watchdog aborts the run on a hang;
// afterwards the process's threads, open descriptors and heap are back where they were.
//
// TUNARO_STRESS_SEED=N repeats a run's calls (the seed is printed); TUNARO_STRESS_OPS=N sets
// the number of calls of each run.

#include "ProcessProbe.h"
#include "StressFiles.h"
#include "Watchdog.h"
#include "device/AlsaAudioDevice.h"
#include "device/DefaultAudioDevice.h"
#include "device/DeviceOpener.h"
#include "device/ForwardingAudioDevice.h"
#include "service/PlaybackService.h"
#include "support/Fixtures.h"
#include "testing/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The sound server's client library behind ALSA's pulse plugin is not instrumented and
// synchronises its own threads in ways ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace tunaro::stress {
namespace {

using namespace std::chrono_literals;
using Mode = FakeAudioDevice::Controller::Mode;

// Generous: a call normally returns within milliseconds, even under a sanitizer.
constexpr auto kCallLimit = kSanitized ? 30s : 10s;
constexpr auto kStallLimit = kSanitized ? 60s : 20s;
// A joined thread may stay listed for a moment while the kernel finishes its exit.
constexpr auto kSettle = 2000ms;
// How long a call waits for the current file to reach the device; a bad file never does.
constexpr auto kDeviceWait = kSanitized ? 300ms : 100ms;
// Heap bytes a run may leave in use beyond the baseline. With the per-thread cache off (see
// CMakeLists.txt) freed memory counts as free at once; what remains is allocator bookkeeping,
// such as the header of an arena a new thread was given (about 2 KiB each, a handful at most).
// A leak of one small object per PlayMp3 (a few hundred calls at least) or of one pipeline
// (its PCM ring alone is up to 512 KiB) is far above it.
constexpr long long kHeapTolerance = 32 * 1024;

std::uint64_t seedFromEnvironment()
{
    if (const char* text = std::getenv("TUNARO_STRESS_SEED"))
        return std::strtoull(text, nullptr, 10);
    return std::random_device{}();
}

int operationsFromEnvironment(int plain)
{
    if (const char* text = std::getenv("TUNARO_STRESS_OPS"))
        return std::max(1, std::atoi(text));
    // A sanitizer slows each thread start and each lock many times over.
    return kSanitized ? plain / 2 : plain;
}

// Counts the devices alive and what reached them, around any device.
class TrackedDevices {
public:
    explicit TrackedDevices(AudioDeviceFactory inner) : m_inner(std::move(inner)) {}

    AudioDeviceFactory factory()
    {
        return [this]() -> std::unique_ptr<AudioDevice> {
            std::unique_ptr<AudioDevice> inner = m_inner();
            if (!inner)
                return nullptr;
            return std::make_unique<Device>(std::move(inner), *this);
        };
    }

    int live() const { return m_live.load(); }
    long opens() const { return m_opens.load(); }
    long completions() const { return m_completions.load(); }

private:
    class Device final : public ForwardingAudioDevice {
    public:
        Device(std::unique_ptr<AudioDevice> inner, TrackedDevices& owner)
            : ForwardingAudioDevice(std::move(inner)), m_owner(owner)
        {
            ++m_owner.m_live;
        }
        ~Device() override
        {
            m_inner.reset();
            --m_owner.m_live;
        }
        Result<void> open(const AudioFormat& format, BufferDone onDone) override
        {
            Result<void> result = m_inner->open(format, [this, onDone = std::move(onDone)](std::uint64_t cookie, BufferOutcome outcome) {
                ++m_owner.m_completions;
                onDone(cookie, outcome);
            });
            if (result.ok())
                ++m_owner.m_opens;
            return result;
        }

    private:
        TrackedDevices& m_owner;
    };

    AudioDeviceFactory m_inner;
    std::atomic<int> m_live{0};
    std::atomic<long> m_opens{0};
    std::atomic<long> m_completions{0};
};

// Lets the fake device's buffers complete a few at a time at random moments, from a thread of
// the test, while something is queued and the device is not paused (credits given meanwhile
// would pile up and make the device complete at once). Now and then it also makes the device
// misbehave for a while: opens fail (the file then fails), or a close
// answers that the device is still playing (the pipeline retries it).
class RandomCompleter {
public:
    RandomCompleter(FakeAudioDevice::Controller& controller, std::uint64_t seed)
        : m_controller(controller), m_random(seed), m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    ~RandomCompleter()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    RandomCompleter(const RandomCompleter&) = delete;
    RandomCompleter& operator=(const RandomCompleter&) = delete;

private:
    void run(std::stop_token stop)
    {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            never.wait_for(lock, stop, std::chrono::microseconds(m_random() % 4000), [] { return false; });
            if (m_controller.queuedCount() > 0 && !m_controller.paused())
                m_controller.completeNext(1 + int(m_random() % 12));
            const unsigned mischief = unsigned(m_random() % 1000);
            if (mischief < 10)
                m_controller.setOpenFails(mischief < 3);
            else if (mischief < 12)
                m_controller.setCloseStillPlaying(1);
        }
    }

    FakeAudioDevice::Controller& m_controller;
    std::mt19937_64 m_random;
    std::jthread m_thread; // last
};

// How many calls of each kind a run made.
struct Tally {
    enum Kind { Window, CountOmitted, Count0, Count1, Count2, CountMinus1, CountLarge, Pause, Resume, NewPlay, Remove, Sleep, WaitForDevice, Kinds };
    static constexpr std::array<const char*, Kinds> names = {
        "PlayMp3(name)", "PlayMp3(names)", "PlayMp3(0, names)", "PlayMp3(1, names)", "PlayMp3(2, names)",
        "PlayMp3(-1, names)", "PlayMp3(large, names)", "PauseMp3", "ResumeMp3", "NewPlay", "RemoveCurrentPlayer", "sleep", "wait for a device"};
    std::array<long, Kinds> counts{};

    std::string text() const
    {
        std::ostringstream out;
        for (int kind = 0; kind < Kinds; ++kind)
            out << (kind ? ", " : "") << names[std::size_t(kind)] << " " << counts[std::size_t(kind)];
        return out.str();
    }
};

// The devices of one run; the controller, for the fake device only; the opener, when the run
// has one of its own (it must outlive the devices it makes).
struct DeviceSource {
    AudioDeviceFactory factory;
    std::shared_ptr<FakeAudioDevice::Controller> controller;
    std::shared_ptr<DeviceOpener> opener;
};

// What a run needs besides the service: where its devices come from, and how they behave.
struct Configuration {
    std::string name;
    // A fresh source per run: the fake device's records grow with every buffer played.
    std::function<DeviceSource()> makeDevices;
    bool randomCompletion = false;
    // True once nothing of a removed player is still being closed on a thread that outlives it
    // (the process's device opener closes devices handed back to it a moment later).
    std::function<bool()> settled = [] { return true; };
    int longSleepOneIn = 40; // of the sleeps, one in this many lets files play on for a while
};

// Makes the random calls of one run.
class StressRun {
public:
    StressRun(PlaybackService& service, TrackedDevices& devices, const StressFiles& files, Watchdog& watchdog,
              std::uint64_t seed, int longSleepOneIn)
        : m_service(service), m_devices(devices), m_files(files), m_watchdog(watchdog), m_random(seed),
          m_longSleepOneIn(longSleepOneIn)
    {
    }

    // False, with a test failure recorded, at the first call whose outcome is wrong.
    bool run(int operations, Tally& tally)
    {
        m_threadBaseline = settledThreadCount();
        for (m_index = 0; m_index < operations; ++m_index) {
            if (!step(tally))
                return false;
        }
        return true;
    }

private:
    std::string name()
    {
        const unsigned pick = unsigned(m_random() % 100);
        if (pick < 5)
            return {};
        const auto& from = pick < 55 ? m_files.good() : m_files.bad();
        return from[m_random() % from.size()];
    }

    std::vector<std::string> names()
    {
        std::vector<std::string> out(1 + m_random() % 3);
        for (std::string& n : out)
            n = name();
        return out;
    }

    // Brackets one call for the watchdog.
    template <typename Call>
    void call(const std::string& what, Call&& body)
    {
        m_watchdog.enter("#" + std::to_string(m_index) + " " + what);
        const auto started = std::chrono::steady_clock::now();
        body();
        const auto took = std::chrono::steady_clock::now() - started;
        m_watchdog.leave();
        if (took > m_slowest && what.rfind("sleep", 0) != 0 && what.rfind("wait", 0) != 0) {
            m_slowest = took;
            m_slowestCall = "#" + std::to_string(m_index) + " " + what;
        }
    }

public:
    // The call of the service that took longest (not a sleep or a wait of the test's own).
    std::string slowest() const
    {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(m_slowest).count() / 1000.0)
               + " ms, " + m_slowestCall;
    }

private:

    static std::string describe(const std::vector<std::string>& list)
    {
        // The last part of each path; a zero byte shown as \0, so the report goes on past it.
        std::string out;
        for (const std::string& n : list) {
            std::string shown;
            for (char c : n.substr(n.find('/') == std::string::npos ? 0 : n.rfind('/') + 1))
                shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            out += (out.empty() ? "" : ", ") + shown;
        }
        return out;
    }

    bool step(Tally& tally)
    {
        const unsigned pick = unsigned(m_random() % 100);
        if (pick < 35)
            return play(tally);
        if (pick < 55) {
            ++tally.counts[Tally::Pause];
            call("PauseMp3", [&] { m_service.PauseMp3(); });
        } else if (pick < 71) {
            ++tally.counts[Tally::Resume];
            call("ResumeMp3", [&] { m_service.ResumeMp3(); });
        } else if (pick < 75) {
            // Not a call the service makes, but the one the player's thread makes at each file:
            // on a playing player it starts the file again, racing that thread's own moves.
            ++tally.counts[Tally::NewPlay];
            call("NewPlay", [&] { m_service.playerComponent().Play(m_service.currentPlayerHandle()); });
        } else if (pick < 85) {
            ++tally.counts[Tally::Remove];
            call("RemoveCurrentPlayer", [&] { m_service.RemoveCurrentPlayer(); });
            return checkStopped("RemoveCurrentPlayer") && checkThreadsEnded();
        } else if (pick < 95) {
            ++tally.counts[Tally::Sleep];
            const bool long_ = m_random() % unsigned(m_longSleepOneIn) == 0;
            const auto pause = long_ ? std::chrono::milliseconds(100 + m_random() % 300)
                                     : std::chrono::milliseconds(m_random() % 30);
            call("sleep " + std::to_string(pause.count()) + " ms", [&] { std::this_thread::sleep_for(pause); });
        } else {
            // Most calls come too soon after a PlayMp3 for its file to reach the device: this
            // lets the next call find the sound under way.
            ++tally.counts[Tally::WaitForDevice];
            call("wait for a device", [&] {
                eventually([&] { return m_devices.live() > 0 || m_service.currentPlayerHandle() == 0; }, kDeviceWait);
                std::this_thread::sleep_for(std::chrono::milliseconds(m_random() % 5));
            });
        }
        return true;
    }

    bool play(Tally& tally)
    {
        // Every kind of count PlayMp3 takes: omitted, 0, 1, 2, -1 and large; and the window's call.
        static constexpr std::array<std::int32_t, 6> counts = {0, 1, 2, -1, std::numeric_limits<std::int32_t>::max(), 1000000};
        const unsigned form = unsigned(m_random() % 8);
        if (form == 0) {
            ++tally.counts[Tally::Window];
            const std::string one = name();
            call("PlayMp3(" + describe({one}) + ")", [&] { m_service.PlayMp3(one); });
            return one.empty() ? checkStopped("PlayMp3 of the empty name") : true;
        }
        std::optional<std::int32_t> count;
        if (form == 1) {
            ++tally.counts[Tally::CountOmitted];
        } else {
            const std::size_t which = m_random() % counts.size();
            count = counts[which];
            ++tally.counts[std::size_t(Tally::Count0 + std::min<std::size_t>(which, 4))];
        }
        const std::vector<std::string> list = names();
        const unsigned shape = unsigned(m_random() % 4);
        const std::string what = "PlayMp3(" + (count ? std::to_string(*count) + "; " : std::string()) + "shape "
                                 + std::to_string(shape) + ": " + describe(list) + ")";
        auto playWith = [&](const auto&... arguments) {
            if (count) {
                m_service.PlayMp3(*count, arguments...);
            } else {
                m_service.PlayMp3(arguments...);
            }
        };
        // The names the call hands over: a C string ends at its first zero byte.
        auto cut = [](const std::string& n) { return std::string(n.c_str()); };
        std::vector<std::string> given;
        call(what, [&] {
            switch (shape) {
            case 0: // separate texts of several kinds
                if (list.size() == 1) {
                    playWith(list[0].c_str());
                    given = {cut(list[0])};
                } else if (list.size() == 2) {
                    playWith(list[0], std::string_view(list[1]));
                    given = list;
                } else {
                    playWith(std::optional<std::string>(list[0]), list[1].c_str(), list[2]);
                    given = {list[0], cut(list[1]), list[2]};
                }
                break;
            case 1: // one array
                playWith(list);
                given = list;
                break;
            case 2: // an absent text, then a two-dimensional array with an absent element
                playWith(std::optional<std::string>(), NameArray({2, 2}, {list[0], std::nullopt, list.back(), ""}));
                given = {list[0], list.back()};
                break;
            default: // a nested array and a text
                playWith(std::vector<std::vector<std::string>>{{list.front()}, {}, list}, list.back());
                given = list;
                break;
            }
        });
        // A name holding a zero byte cannot name a file and is skipped.
        const bool anyName = std::any_of(given.begin(), given.end(), [](const std::string& n) {
            return !n.empty() && n.find('\0') == std::string::npos;
        });
        if (count == 0 || !anyName)
            return checkStopped("PlayMp3 that plays nothing");
        return true;
    }

    // Removal leaves no player current, and the retiring thread frees every device soon after.
    bool checkStopped(const char* after)
    {
        if (m_service.currentPlayerHandle() == 0 && eventually([&] { return m_devices.live() == 0; }, kSettle))
            return true;
        ADD_FAILURE() << "after call #" << m_index << " (" << after << "): current player "
                      << m_service.currentPlayerHandle() << ", devices alive " << m_devices.live();
        return false;
    }

    // No thread of a removed player outlives its removal.
    bool checkThreadsEnded()
    {
        if (eventually([&] { return threadCount() == m_threadBaseline; }, kSettle))
            return true;
        ADD_FAILURE() << "after call #" << m_index << ": " << threadCount() << " threads, "
                      << m_threadBaseline << " before any player\n" << describeThreads();
        return false;
    }

    PlaybackService& m_service;
    TrackedDevices& m_devices;
    const StressFiles& m_files;
    Watchdog& m_watchdog;
    std::mt19937_64 m_random;
    const int m_longSleepOneIn;
    std::size_t m_threadBaseline = 0;
    int m_index = 0;
    std::chrono::steady_clock::duration m_slowest{};
    std::string m_slowestCall;
};

struct RunResult {
    Tally tally;
    long opens = 0;
    long completions = 0;
    bool ok = false;
    std::string slowest;
};

RunResult runOnce(const Configuration& setup, const StressFiles& files, std::uint64_t seed, int operations)
{
    RunResult result;
    std::ostringstream header;
    header << setup.name << ", TUNARO_STRESS_SEED=" << seed << " TUNARO_STRESS_OPS=" << operations;
    Watchdog watchdog(header.str(), kCallLimit, kStallLimit);
    const DeviceSource source = setup.makeDevices();
    TrackedDevices devices(source.factory);
    std::optional<RandomCompleter> completer;
    if (setup.randomCompletion)
        completer.emplace(*source.controller, seed + 1);
    {
        PlaybackService service(devices.factory());
        StressRun run(service, devices, files, watchdog, seed, setup.longSleepOneIn);
        result.ok = run.run(operations, result.tally);
        result.slowest = run.slowest();
        watchdog.enter("PlaybackService destroyed");
    }
    watchdog.leave();
    result.opens = devices.opens();
    result.completions = devices.completions();
    EXPECT_EQ(devices.live(), 0) << "a device outlived the service";
    return result;
}

// A warm-up run first, so that what the libraries set up once for good (the decoder's tables,
// the sound library's configuration) is in the baseline; then the measured run.
void stress(const Configuration& setup, int plainOperations)
{
    const std::uint64_t seed = seedFromEnvironment();
    const int operations = operationsFromEnvironment(plainOperations);
    std::printf("[stress] %s: TUNARO_STRESS_SEED=%llu TUNARO_STRESS_OPS=%d\n", setup.name.c_str(),
                static_cast<unsigned long long>(seed), operations);
    std::fflush(stdout);
    const StressFiles files(FixtureSet{"stress"}.directory());

    const RunResult warmUp = runOnce(setup, files, seed ^ 0x5eed, std::max(50, operations / 10));
    ASSERT_TRUE(warmUp.ok);
    ASSERT_TRUE(eventually(setup.settled, kSettle));
    const std::size_t threadsBefore = settledThreadCount();
    const std::size_t descriptorsBefore = openDescriptors();
    const long long heapBefore = heapInUse();

    const auto started = std::chrono::steady_clock::now();
    const RunResult result = runOnce(setup, files, seed, operations);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(eventually(setup.settled, kSettle)) << "devices handed back are still being closed";

    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }, kSettle))
        << threadCount() << " threads after the run, " << threadsBefore << " before\n" << describeThreads();
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "open after the run:\n" << describeDescriptors();
    const long long heapAfter = heapInUse();
    if (heapBefore >= 0) {
        EXPECT_LE(heapAfter - heapBefore, kHeapTolerance) << "heap in use grew from " << heapBefore << " to " << heapAfter;
    }
    // The run must have played something, or it tested only the failures.
    EXPECT_GT(result.opens, 0);
    EXPECT_GT(result.completions, 0);

    std::printf("[stress] %s: %d calls in %.1f s: %s; devices opened %ld, buffers completed %ld; "
                "threads %zu -> %zu, descriptors %zu -> %zu, heap in use %+lld bytes%s\n",
                setup.name.c_str(), operations, seconds, result.tally.text().c_str(), result.opens,
                result.completions, threadsBefore, threadCount(), descriptorsBefore, openDescriptors(),
                heapBefore >= 0 ? heapAfter - heapBefore : 0LL, heapBefore >= 0 ? "" : " (not measured under a sanitizer)");
    std::printf("[stress] %s: slowest call %s\n", setup.name.c_str(), result.slowest.c_str());
    std::fflush(stdout);
}

Configuration fakeSetup(const std::string& name, Mode mode)
{
    Configuration setup;
    setup.name = name;
    setup.randomCompletion = mode == Mode::OnCommand;
    setup.makeDevices = [mode] {
        auto controller = std::make_shared<FakeAudioDevice::Controller>(mode);
        controller->setRecordBytes(false);
        return DeviceSource{controller->factory(), controller, nullptr};
    };
    return setup;
}

TEST(PlaybackStress, FakeDeviceCompletingAtOnce)
{
    stress(fakeSetup("fake device, completing at once", Mode::Immediate), 3000);
}

TEST(PlaybackStress, FakeDeviceCompletingAtRandomTimes)
{
    stress(fakeSetup("fake device, completing at random times", Mode::OnCommand), 3000);
}

// The real device into a sound server (scripts/test starts a headless one with a null sink),
// opened as the program opens it: on the process's opener thread.
void stressAlsa(Configuration setup)
{
    {
        AlsaAudioDevice probe;
        const Result<void> opened = probe.open(AudioFormat{}, [](std::uint64_t, BufferOutcome) {});
        if (!opened.ok())
            GTEST_SKIP() << "no sound server answers through ALSA's default device (" << opened.error().message
                         << "); start one with scripts/services.sh";
        ASSERT_EQ(probe.close(), AudioDevice::CloseStatus::Closed);
    }
    // The process's opener and its thread stay for good: made now, they are in every baseline.
    (void)defaultAudioDeviceFactory();
    // Files play in real time here: let them play through more often, so players move on.
    setup.longSleepOneIn = 8;
    stress(setup, 2000);
}

TEST(PlaybackStress, AlsaDeviceIntoSoundServer)
{
    Configuration setup;
    setup.name = "ALSA device into the sound server";
    setup.makeDevices = [] { return DeviceSource{defaultAudioDeviceFactory(), nullptr, nullptr}; };
    setup.settled = [] { return DeviceOpener::shared().idle(); };
    stressAlsa(setup);
}

// Pausing by dropping and writing again, as on a device that cannot pause.
TEST(PlaybackStress, AlsaDevicePausingByDropping)
{
    Configuration setup;
    setup.name = "ALSA device into the sound server, pausing by dropping";
    setup.makeDevices = [] {
        auto opener = std::make_shared<DeviceOpener>([] { return std::make_unique<AlsaAudioDevice>("default", false); });
        return DeviceSource{opener->factory(), nullptr, opener};
    };
    stressAlsa(setup);
}

} // namespace
} // namespace tunaro::stress
