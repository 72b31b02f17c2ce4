// The ALSA device against a real sound server: each test starts a private headless sound server
// with a null sink (its own runtime directory, so nothing else plays into it and it can be
// killed), records the sink's monitor (SinkRecorder) while the device plays a tone, and measures
// the capture.
// The server and the way to it are TUNARO_SOUND_ROUTE's (PulseAudio by default; PipeWire through
// the pulse plugin or its own).

#include "device/AlsaAudioDevice.h"
#include "testing/SinkRecorder.h"
#include "support/PrivateSoundServer.h"
#include "support/Sanitized.h"
#include "support/StopAfter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

// The sound server's client library (behind ALSA's pulse plugin) is not instrumented, and it
// synchronises its own threads in ways ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulsecommon\nrace:libpulse.so\nrace:libpipewire\nrace:libasound_module_pcm_pipewire\n";
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace tunaro {
namespace {

// A sanitizer slows every thread several times over, the device's own too: each figure measured
// against the clock gets this many times its room there, as in the stress test.
constexpr double kAllowance = kSanitized ? 3 : 1;

constexpr int rate = 44100;
constexpr std::size_t framesPerBuffer = 1152; // one MPEG-1 frame's worth
// How much earlier than the buffer's end a completion may come: the last one is reported when
// the plugin's buffer has run dry, while the server may still hold a few ms of it.
constexpr auto completionSlack = std::chrono::milliseconds(int(100 * kAllowance));

// close() answers StillPlaying while the last completion is still running: it is tried again
// once the device is idle.
bool closeWithin(AudioDevice& device, std::chrono::milliseconds timeout)
{
    const StopAfter giveUp(timeout);
    while (device.close() == AudioDevice::CloseStatus::StillPlaying) {
        if (!device.waitUntilIdle(giveUp.token()))
            return false;
    }
    return true;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What a capture of the monitor holds, measured on its left channel in 2 ms blocks (longer
// than half a period of the tone, so a block of tone always reaches its peak).
struct Sound {
    double soundSeconds = 0;   // blocks with sound
    // Sound heard before the longest silence: a stretch, then a pause or a reset, then another.
    // Not the first stretch alone: a cycle the server missed cuts a stretch short.
    double beforeLongestGapSeconds = 0;
    double longestGapSeconds = 0; // longest silence between the first and the last sound
    double frequencyHz = 0;
};

// Records test_sink's monitor from construction on, twice at once; stop() measures what was
// heard. A recorder late for a cycle of PipeWire's graph loses that cycle from its own recording
// only, while what never reached the sink is missing from both: so the recording that holds
// more is the one measured. A test that fails leaves it behind as a WAV file, named in the
// output, to be listened to.
class MonitorCapture {
public:
    MonitorCapture()
    {
        m_started = m_recorders[0].start() && m_recorders[1].start();
        std::this_thread::sleep_for(100ms);
    }

    ~MonitorCapture()
    {
        if (!::testing::Test::HasFailure() || m_heard.samples.empty())
            return;
        const auto path = std::filesystem::temp_directory_path()
                          / ("tunaro-capture-" + std::to_string(getpid()) + ".wav");
        if (m_heard.write(path))
            std::printf("the capture is kept in %s\n", path.c_str());
    }

    bool started() const { return m_started; }

    Sound stop()
    {
        WavFile first = m_recorders[0].stop();
        WavFile second = m_recorders[1].stop();
        const Sound a = analyse(first.samples);
        const Sound b = analyse(second.samples);
        if (std::abs(a.soundSeconds - b.soundSeconds) > 0.002)
            std::printf("the two recordings differ: %.3f s and %.3f s of sound\n", a.soundSeconds, b.soundSeconds);
        const bool firstHolds = a.soundSeconds >= b.soundSeconds;
        m_heard = std::move(firstHolds ? first : second);
        return firstHolds ? a : b;
    }

private:
    static Sound analyse(const std::vector<std::int16_t>& stereo)
    {
        constexpr std::size_t block = rate / 500;
        const std::size_t frames = stereo.size() / 2;
        Sound sound;
        long first = -1, gap = 0, longestGap = 0, crossings = 0;
        for (std::size_t b = 0; b * block < frames; ++b) {
            int peak = 0;
            for (std::size_t f = b * block; f < std::min(frames, (b + 1) * block); ++f) {
                peak = std::max(peak, std::abs(int(stereo[2 * f])));
                if (f > 0 && stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0)
                    ++crossings;
            }
            if (peak > 1000) {
                if (first < 0) {
                    first = long(b);
                } else if (gap > longestGap) {
                    longestGap = gap;
                    sound.beforeLongestGapSeconds = sound.soundSeconds;
                }
                gap = 0;
                sound.soundSeconds += double(block) / rate;
            } else if (first >= 0) {
                ++gap;
            }
        }
        sound.longestGapSeconds = double(longestGap * block) / rate;
        if (sound.soundSeconds > 0)
            sound.frequencyHz = double(crossings) / sound.soundSeconds;
        return sound;
    }

    SinkRecorder m_recorders[2]{{"test_sink.monitor", 20}, {"test_sink.monitor", 20}};
    bool m_started = false;
    WavFile m_heard;
};

// A stereo 440 Hz tone cut into device buffers, and the completions the device reported.
class TonePlayer {
public:
    explicit TonePlayer(double seconds, bool hardwarePause = true)
        : device("default", hardwarePause), pcm(std::size_t(seconds * rate) * 2)
    {
        for (std::size_t i = 0; i < pcm.size() / 2; ++i)
            pcm[2 * i] = pcm[2 * i + 1] =
                std::int16_t(10000 * std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
    }

    Result<void> open()
    {
        return device.open(AudioFormat{2, rate, 16}, [this](std::uint64_t cookie, BufferOutcome outcome) {
            std::scoped_lock lock(mutex);
            done.push_back({cookie, Clock::now(), outcome});
            if (std::this_thread::get_id() == testThread)
                onTestThread = true;
            changed.notify_all();
        });
    }

    // Queues the whole tone; returns the number of buffers.
    std::size_t queueAll()
    {
        const auto bytes = std::as_bytes(std::span(pcm));
        const std::size_t step = framesPerBuffer * 4;
        start = Clock::now();
        std::size_t count = 0;
        for (std::size_t offset = 0; offset < bytes.size(); offset += step, ++count)
            EXPECT_TRUE(device.queue(bytes.subspan(offset, std::min(step, bytes.size() - offset)), count).ok());
        return count;
    }

    bool waitForCompletions(std::size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done.size() >= n; });
    }

    std::size_t completions()
    {
        std::scoped_lock lock(mutex);
        return done.size();
    }

    // How many completions came with this outcome.
    std::size_t count(BufferOutcome outcome)
    {
        std::scoped_lock lock(mutex);
        return std::size_t(std::ranges::count(done, outcome, &Done::outcome));
    }

    // Completions came in queue order, and none before its buffer's end could have been heard.
    void expectOrderedAndNotEarly(Clock::time_point playStart)
    {
        std::scoped_lock lock(mutex);
        for (std::size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].cookie, i);
            const auto bufferEnd = std::chrono::duration<double>(double((i + 1) * framesPerBuffer) / rate);
            EXPECT_GE(done[i].at + completionSlack, playStart + std::chrono::duration_cast<Clock::duration>(bufferEnd))
                << "buffer " << i << " completed before it was played";
        }
        EXPECT_FALSE(onTestThread);
    }

    AlsaAudioDevice device;
    std::vector<std::int16_t> pcm;
    Clock::time_point start;

    struct Done {
        std::uint64_t cookie;
        Clock::time_point at;
        BufferOutcome outcome;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Done> done;
    std::thread::id testThread = std::this_thread::get_id();
    bool onTestThread = false;
};

class AlsaAudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* route = std::getenv("TUNARO_SOUND_ROUTE");
        const bool pipewire = route && std::string(route).rfind("pipewire-", 0) == 0;
        if (!run(pipewire ? "command -v pipewire wireplumber pipewire-pulse parecord pactl >/dev/null 2>&1"
                          : "command -v pulseaudio parecord pactl >/dev/null 2>&1"))
            GTEST_SKIP() << "the sound server's tools are not installed";
        server = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(server->ready()) << "the private sound server did not start";
    }

    // The sound lasted `expected` seconds, within `tolerance`, less what PipeWire's graph
    // logged as missed meanwhile (a cycle of silence in place of a late node's, which no client
    // can prevent) and what the route's known fault may cost for those misses and `pauses`
    // (services_route_known_loss_frames), said when it is taken; and no silence within it
    // longer than `gap` and those.
    void expectHeard(const Sound& sound, double expected, double tolerance, double gap = -1, int pauses = 0) const
    {
        const long missed = server->graphMissedFrames();
        const long known = PrivateSoundServer::routeKnownLossFrames() * (server->graphMisses() + pauses);
        const double allowedSeconds = double(missed + known) / rate;
        if (missed > 0)
            std::printf("PipeWire's graph missed %ld frames' worth of cycles meanwhile\n", missed);
        if (sound.soundSeconds < expected - tolerance - double(missed) / rate)
            std::printf("KNOWN FAULT on this route: %.3f s heard of %.3f s (%ld frames allowed for it)\n",
                        sound.soundSeconds, expected, known);
        EXPECT_LE(sound.soundSeconds, expected + tolerance) << "more was heard than was played";
        EXPECT_GE(sound.soundSeconds, expected - tolerance - allowedSeconds)
            << "less was heard than was played (" << missed << " frames in cycles PipeWire missed, " << known
            << " allowed for the route's known fault)";
        if (gap >= 0) {
            EXPECT_LT(sound.longestGapSeconds, gap + allowedSeconds) << "the tone has a dropout";
        }
    }

    std::unique_ptr<PrivateSoundServer> server;
};

TEST_F(AlsaAudioDeviceTest, PlaysTheWholeToneAndCompletesEachBufferInOrderOnceHeard)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(1.0);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    // The stream took the route this run is about (the server lists it while it plays).
    const std::string route = PrivateSoundServer::expectedRoute() + " [test_alsa_audio_device]";
    std::vector<std::string> routes;
    for (const auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        routes = server->streamRoutes();
        if (!routes.empty())
            break;
    }
    EXPECT_EQ(routes, std::vector<std::string>{route});
    std::printf("the stream's route: %s\n", routes.empty() ? "none" : routes.front().c_str());
    player.device.drain(); // a sound server may hold the end back until it knows nothing follows
    ASSERT_TRUE(player.waitForCompletions(buffers, 5s));
    std::printf("last completion %.3f s after queueing 1.000 s of tone\n",
                std::chrono::duration<double>(player.done.back().at - player.start).count());
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    player.expectOrderedAndNotEarly(player.start);
    EXPECT_EQ(player.count(BufferOutcome::Played), buffers);
    const Sound sound = capture.stop();
    EXPECT_NEAR(sound.frequencyHz, 440, 5);
    expectHeard(sound, 1.0, 0.03 * kAllowance, 0.01 * kAllowance);
}

// The end of a stream: drained, the device plays the tone to its last frame (a sound server may
// hold the last few ms back until more comes) and completes the last buffer soon after it.
TEST_F(AlsaAudioDeviceTest, DrainedStreamIsHeardToItsLastFrameAndEndsOnTime)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(0.5);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    player.device.drain();
    ASSERT_TRUE(player.waitForCompletions(buffers, 3s)) << "the end was never counted";
    const double lastDone = std::chrono::duration<double>(player.done.back().at - player.start).count();
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    player.expectOrderedAndNotEarly(player.start);
    const Sound sound = capture.stop();
    std::printf("last completion %.3f s after queueing 0.500 s; heard %.4f s\n", lastDone, sound.soundSeconds);
    expectHeard(sound, 0.5, 0.003, 0.01 * kAllowance); // to its last frame
    // The server's latency before the first frame is out, and a quarter of a second.
    EXPECT_LT(lastDone, 0.5 + 0.15 + 0.25 * kAllowance) << "the end was counted late";
}

// A sound server that stops while the end plays out: its clock stands still, and the device
// gives up waiting for the end to be heard instead of waiting for ever.
TEST_F(AlsaAudioDeviceTest, DrainedStreamEndsWhenTheClockStandsStill)
{
    TonePlayer player(1.0);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    player.device.drain();
    std::this_thread::sleep_for(300ms);
    server->signal(SIGSTOP);
    const bool ended = player.waitForCompletions(buffers, std::chrono::milliseconds(int(3000 * kAllowance)));
    server->signal(SIGCONT);
    EXPECT_TRUE(ended) << "the device waited for a clock that does not move";
    // Where the server's client library still moves the delay on with its own clock, every
    // buffer counts as heard; where the delay stands still, what was given up says so.
    const std::size_t givenUp = player.count(BufferOutcome::Failed);
    std::printf("%zu of %zu buffers given up as not heard\n", givenUp, buffers);
    EXPECT_EQ(player.count(BufferOutcome::Dropped), 0u);
    EXPECT_EQ(player.device.failure().has_value(), givenUp > 0);
    EXPECT_TRUE(closeWithin(player.device, 2s));
}

// Pausing in the device, and pausing by dropping and writing again from the first frame not
// yet heard (what devices without a pause get), must both leave a gap and lose nothing.
class AlsaAudioDevicePauseTest : public AlsaAudioDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AlsaAudioDevicePauseTest, PauseLeavesAGapAndLosesNothing)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(1.0, GetParam());
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    player.device.drain();
    std::this_thread::sleep_for(300ms);

    auto t = Clock::now();
    player.device.pause();
    const double pauseCall = secondsSince(t);
    std::this_thread::sleep_for(150ms);
    const std::size_t heldAt = player.completions();
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(player.completions(), heldAt) << "buffers completed while paused";
    EXPECT_LT(heldAt, buffers);
    player.device.pause(); // harmless while paused

    const auto resumedAt = Clock::now();
    player.device.restart();
    const double restartCall = secondsSince(resumedAt);
    player.device.restart(); // harmless while playing
    ASSERT_TRUE(player.waitForCompletions(buffers, 5s));
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    const Sound sound = capture.stop();
    std::printf("pause call %.3f ms, restart call %.3f ms, gap %.3f s, sound %.3f s\n", pauseCall * 1e3,
                restartCall * 1e3, sound.longestGapSeconds, sound.soundSeconds);
    EXPECT_NEAR(sound.frequencyHz, 440, 5);
    expectHeard(sound, 1.0, 0.04 * kAllowance, -1, 1);
    EXPECT_GT(sound.longestGapSeconds, 0.4);
}

// A pause in a stream's last moments, its end already drained: once it continues, the end is
// still heard whole, and counted only then.
TEST_P(AlsaAudioDevicePauseTest, PauseJustBeforeTheEndLosesNothing)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(0.5, GetParam());
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    player.device.drain();
    std::this_thread::sleep_for(400ms); // about 0.1 s of the tone is left
    player.device.pause();
    std::this_thread::sleep_for(600ms);
    EXPECT_LT(player.completions(), buffers) << "the end was counted while paused";
    player.device.restart();
    ASSERT_TRUE(player.waitForCompletions(buffers, 5s));
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    const Sound sound = capture.stop();
    std::printf("gap %.3f s, sound %.3f s\n", sound.longestGapSeconds, sound.soundSeconds);
    expectHeard(sound, 0.5, 0.04 * kAllowance, -1, 1);
    EXPECT_GT(sound.longestGapSeconds, 0.5);
}

INSTANTIATE_TEST_SUITE_P(HardwareAndDropPause, AlsaAudioDevicePauseTest, ::testing::Bool());

TEST_F(AlsaAudioDeviceTest, ResetStopsAtOnceCompletesEverythingAndTheDeviceGoesOn)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(2.0);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    std::this_thread::sleep_for(300ms);

    const auto t = Clock::now();
    player.device.reset();
    const double resetCall = secondsSince(t);
    EXPECT_EQ(player.completions(), buffers) << "reset returned before every completion";
    player.expectOrderedAndNotEarly(player.start - 10s); // order only: dropped ones come early
    // 2 s queued, 0.3 s of it played at most by the reset.
    EXPECT_GT(player.count(BufferOutcome::Dropped), buffers / 2);
    EXPECT_EQ(player.count(BufferOutcome::Failed), 0u);

    // Still open: a short stretch plays after the reset (and a moment of silence).
    std::this_thread::sleep_for(200ms);
    TonePlayer more(0.2);
    const auto bytes = std::as_bytes(std::span(more.pcm));
    ASSERT_TRUE(player.device.queue(bytes, 1000).ok());
    player.device.drain();
    ASSERT_TRUE(player.waitForCompletions(buffers + 1, 3s));
    EXPECT_EQ(player.done.back().outcome, BufferOutcome::Played);
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    const Sound sound = capture.stop();
    std::printf("reset call %.3f ms; sound %.3f s before the reset (0.300 s after queueing), %.3f s in all\n",
                resetCall * 1e3, sound.beforeLongestGapSeconds, sound.soundSeconds);
    // The sound stops once the reset has returned (under ThreadSanitizer on a busy machine the
    // device thread may take that long to be scheduled).
    const double stopsBy = 0.3 + resetCall;
    EXPECT_LT(sound.beforeLongestGapSeconds, stopsBy + 0.08 * kAllowance) << "sound went on after the reset";
    // How much of the first stretch is heard by the reset depends on the server's latency at a
    // stream's start (about 0.05 s through the pulse plugin, 0.2 s through PipeWire's own); the
    // stretch queued after it is heard whole.
    EXPECT_NEAR(sound.soundSeconds - sound.beforeLongestGapSeconds, 0.2, 0.03 * kAllowance)
        << "the stretch queued after the reset was not heard whole";
    EXPECT_LT(sound.soundSeconds, stopsBy + 0.2 + 0.12 * kAllowance) << "sound went on after the reset";
}

// Running dry between buffers (an underrun) must not stop the device: the next buffer plays,
// and a stretch shorter than the device's own buffer still starts and completes.
TEST_F(AlsaAudioDeviceTest, GoesOnAfterRunningDryAndClosesOnlyWhenEverythingCompleted)
{
    MonitorCapture capture;
    ASSERT_TRUE(capture.started());
    TonePlayer player(0.3);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    player.device.drain();
    EXPECT_EQ(player.device.close(), AudioDevice::CloseStatus::StillPlaying);
    ASSERT_TRUE(player.waitForCompletions(buffers, 3s));
    std::this_thread::sleep_for(200ms);

    const std::span<const std::int16_t> clip(player.pcm.data(), std::size_t(rate * 0.03) * 2);
    ASSERT_TRUE(player.device.queue(std::as_bytes(clip), buffers).ok());
    player.device.drain();
    ASSERT_TRUE(player.waitForCompletions(buffers + 1, 3s));
    EXPECT_TRUE(closeWithin(player.device, 1s));
    std::this_thread::sleep_for(150ms);

    const Sound sound = capture.stop();
    EXPECT_NEAR(sound.beforeLongestGapSeconds, 0.3, 0.02 * kAllowance);
    expectHeard(sound, 0.33, 0.02 * kAllowance);
}

TEST_F(AlsaAudioDeviceTest, ServerKilledDuringPlaybackCompletesEverythingWithoutSpinning)
{
    TonePlayer player(3.0);
    ASSERT_TRUE(player.open().ok());
    const std::size_t buffers = player.queueAll();
    std::this_thread::sleep_for(300ms);
    const auto killedAt = Clock::now();
    server->killHard();
    ASSERT_TRUE(player.waitForCompletions(buffers, 5s));
    std::printf("every buffer completed %.3f s after the server was killed\n", secondsSince(killedAt));
    EXPECT_TRUE(player.device.failed());
    // 2.7 s of it cannot have been heard; none of it is said to have been.
    EXPECT_GT(player.count(BufferOutcome::Failed), buffers / 2);
    ASSERT_TRUE(player.device.failure().has_value());
    std::vector<std::int16_t> more(framesPerBuffer * 2);
    const Result<void> refused = player.device.queue(std::as_bytes(std::span(more)), 99);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, player.device.failure()->message);

    // The device thread must be idle now, not retrying in a loop.
    const std::clock_t cpuBefore = std::clock();
    std::this_thread::sleep_for(500ms);
    const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, 0.25 * kAllowance) << "the device spins after the server died";
    EXPECT_TRUE(closeWithin(player.device, 1s));
}

// Run in a child so that the no-server set-up does not stay in ALSA's cached configuration.
TEST(AlsaAudioDeviceNoServer, OpenFailsFast)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", "/nonexistent-tunaro", 1);
        setenv("PULSE_SERVER", "unix:/nonexistent-tunaro/pulse/native", 1);
        const auto t0 = Clock::now();
        AlsaAudioDevice device;
        const bool opened = device.open(AudioFormat{2, rate, 16}, nullptr).ok();
        const double ms = secondsSince(t0) * 1e3;
        const std::string report = (opened ? "opened " : "failed ") + std::to_string(ms);
        [[maybe_unused]] auto written = write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    // Bound the wait so that an open that hangs fails the test instead of blocking it.
    int status = 0;
    const auto deadline = Clock::now() + 10s;
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (Clock::now() >= deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "open blocked with no sound server";
    }
    char report[64] = {};
    [[maybe_unused]] auto got = read(fds[0], report, sizeof report - 1);
    close(fds[0]);
    std::printf("open with no server: %s ms\n", report);
    EXPECT_EQ(std::string(report).rfind("failed", 0), 0u) << report;
}

} // namespace
} // namespace tunaro
