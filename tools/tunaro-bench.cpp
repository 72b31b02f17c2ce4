// Measures, in one run, what playing costs: the pipeline's decoding throughput beside a plain
// libmpg123 decode loop over the same file, one frame of the animated picture, how soon pause,
// continue and destruction are heard on the real output, and the memory a playing pipeline
// holds. Prints a table; asserts nothing.
//
//   tunaro-bench [--file F.mp3] [--runs N] [--cycles N] [--no-alsa] [--no-picture]
//
// Decoding beside `mpg123 -t` as separate processes is scripts/measure-decode-path's (hyperfine).
//
// Without --file it makes the 10-minute measuring file (scripts/make-measuring-file) in a
// temporary folder, and removes it afterwards.
// The output part needs a sound server (ALSA "default") and `parecord`, which records the
// default sink's monitor: that recording is the device position the timings are read from. Without a
// server the part is skipped with a message.

#include "CpuTime.h"
#include "Median.h"
#include "NoHandlers.h"
#include "assets/Assets.h"
#include "device/DefaultAudioDevice.h"
#include "device/ForwardingAudioDevice.h"
#include "mpeg/Mpg123Library.h"
#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"
#include "pipeline/ByteRing.h"
#include "pipeline/FilePipeline.h"
#include "pipeline/PcmRing.h"
#include "testing/FakeAudioDevice.h"
#include "testing/PipelineEvents.h"
#include "testing/SinkRecorder.h"
#include "ui/PictureBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <mpg123.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tunaro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void row(const char* what, const std::string& value, const char* note = "")
{
    std::printf("  %-52s %16s  %s\n", what, value.c_str(), note);
}

std::string fmt(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void heading(const char* title) { std::printf("\n%s\n", title); }

// ---- the test file -------------------------------------------------------------------------

std::optional<std::string> makeFile(const std::filesystem::path& dir)
{
    const std::string out = (dir / "bench-10min.mp3").string();
    const std::string command = std::string("'") + TUNARO_SOURCE_DIR + "/scripts/make-measuring-file' '" + out + "'";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(out))
        return std::nullopt;
    return out;
}

// ---- throughput ----------------------------------------------------------------------------

struct Run {
    double wall = 0;      // s
    double cpu = 0;       // s of CPU time, all threads of the process
    double audio = 0;     // s of audio decoded
};

// A plain libmpg123 loop: open the file, read decoded PCM into one buffer until it ends.
Run plainDecode(const std::string& file)
{
    Run run;
    initialiseMpg123();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return run;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> buffer(65536);
    std::uint64_t bytes = 0;
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    if (mpg123_open(handle, file.c_str()) == MPG123_OK) {
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
            bytes += done;
            if (result == MPG123_DONE || (result != MPG123_OK && result != MPG123_NEW_FORMAT))
                break;
        }
        mpg123_close(handle);
    }
    run.wall = seconds(Clock::now() - t0);
    run.cpu = processCpuSeconds() - cpu0;
    run.audio = double(bytes) / (4.0 * 44100);
    mpg123_delete(handle);
    return run;
}

// The whole pipeline (reading, decoding and output threads) into a device that completes each
// buffer as soon as it is queued: as fast as the pipeline itself can go.
Run pipelineDecode(const std::string& file)
{
    Run run;
    auto device = std::make_shared<FakeAudioDevice::Controller>(FakeAudioDevice::Controller::Mode::Immediate);
    device->setRecordBytes(false);
    std::atomic<std::uint64_t> bytes{0};
    device->setPlayedHook([&bytes](std::span<const std::byte> pcm) { bytes += pcm.size(); });
    PipelineEvents owner;
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    {
        FilePipeline pipeline(owner, device->factory());
        if (pipeline.OpenFile(file) == 0) {
            pipeline.Start();
            owner.waitForEvent(600s);
        }
    }
    run.wall = seconds(Clock::now() - t0);
    run.cpu = processCpuSeconds() - cpu0;
    run.audio = double(bytes.load()) / (4.0 * 44100);
    return run;
}

void measureThroughput(const std::string& file, int runs)
{
    heading("Decoding throughput (same file, same process; median of runs, alternating)");
    std::vector<double> plainRate, pipeRate, plainCpu, pipeCpu, pipeWallPerMb, pipeCpuPerMb;
    // Per MB of file as well: a file of no audio (junk the frame search scans) is compared by it.
    const double fileMb = double(std::filesystem::file_size(file)) / 1e6;
    double audio = 0, pipeAudio = 0;
    for (int i = 0; i < runs; ++i) {
        const Run plain = plainDecode(file);
        const Run pipe = pipelineDecode(file);
        audio = plain.audio;
        pipeAudio = pipe.audio;
        plainRate.push_back(plain.audio / plain.wall);
        pipeRate.push_back(pipe.audio / pipe.wall);
        plainCpu.push_back(plain.cpu / plain.audio * 1000);
        pipeCpu.push_back(pipe.cpu / pipe.audio * 1000);
        pipeWallPerMb.push_back(pipe.wall / fileMb * 1000);
        pipeCpuPerMb.push_back(pipe.cpu / fileMb * 1000);
        std::fprintf(stderr, "  run %d: plain %.1f s/s, pipeline %.1f s/s\n", i + 1, plainRate.back(), pipeRate.back());
    }
    row("audio in the file (plain loop / pipeline)", fmt("%.2f", audio) + " / " + fmt("%.2f s", pipeAudio));
    row("plain libmpg123 loop (mpg123_read)", fmt("%.1f", median(plainRate)), "s of audio per s");
    row("pipeline, test-double device", fmt("%.1f", median(pipeRate)), "s of audio per s");
    row("ratio pipeline / plain loop", fmt("%.3f", median(pipeRate) / median(plainRate)), "(target >= 0.95)");
    row("CPU per s of audio, plain loop", fmt("%.2f", median(plainCpu)), "ms (all threads)");
    row("CPU per s of audio, pipeline", fmt("%.2f", median(pipeCpu)), "ms (all threads)");
    row("pipeline, wall time per MB of file", fmt("%.2f", median(pipeWallPerMb)), "ms");
    row("pipeline, CPU per MB of file", fmt("%.2f", median(pipeCpuPerMb)), "ms (all threads)");
}

// ---- the animated picture ------------------------------------------------------------------

void measurePicture(QApplication& app)
{
    heading("Animated picture, one frame (340 x 258 canvas into the 94 x 72 place of a 184 x 72 box)");
    // Timed by the thread's CPU clock.
    const QByteArray picture = animatedPicture();
    const QRgb face = qRgb(0xef, 0xef, 0xef);
    constexpr int frames = 77 * 10;
    const QSize boxSize(184, 72);

    GifComposer composer(GiflibReader::open(picture), face);
    const QRect target = PictureBox::fitRect(boxSize, composer.size());
    QImage box(boxSize, QImage::Format_RGB32);
    double decodeNs = 0, prepareNs = 0, drawNs = 0;
    for (int i = 0; i < frames; ++i) {
        const double t0 = threadCpuNs();
        composer.advance();
        const double t1 = threadCpuNs();
        const QImage shown = PictureBox::scaled(composer.canvas().copy(), target.size(), true);
        const double t2 = threadCpuNs();
        QPainter painter(&box);
        painter.fillRect(box.rect(), face);
        painter.drawImage(target.topLeft(), shown);
        painter.end();
        const double t3 = threadCpuNs();
        decodeNs += t1 - t0;
        prepareNs += t2 - t1;
        drawNs += t3 - t2;
    }
    row("decode + compose (GIF frame onto the canvas)", fmt("%.3f ms", decodeNs / 1e6 / frames));
    row("the box's frame image (as the animation thread)", fmt("%.3f ms", prepareNs / 1e6 / frames));
    row("draw into the box (fill, image)", fmt("%.3f ms", drawNs / 1e6 / frames));
    row("one frame in all", fmt("%.3f ms", (decodeNs + prepareNs + drawNs) / 1e6 / frames),
        "thread CPU, mean of 770");

    // The real widget on the offscreen platform: everything the process does for the picture,
    // every frame decoded as it is due.
    NoHandlers sink;
    PictureBox shownBox(sink);
    shownBox.resize(boxSize);
    shownBox.setPicture(picture);
    const auto shownFrames = [&] { return int(shownBox.framesShown()); };
    shownBox.show();
    const auto phase = [&](int ms, const char* what) {
        const int frames0 = shownFrames();
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(ms, Qt::PreciseTimer, &app, &QApplication::quit);
        app.exec();
        const double cpu = processCpuSeconds() - cpu0;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const int frames = shownFrames() - frames0;
        std::printf("  shown box (offscreen platform), %s, %.1f s:\n", what, elapsed);
        row("    frames per s", fmt("%.1f", frames / elapsed), "(77 per 3.40 s = 22.6)");
        row("    CPU per frame", fmt("%.3f ms", cpu * 1e3 / std::max(1, frames)));
        row("    CPU", fmt("%.2f %%", 100 * cpu / elapsed), "of one core");
    };
    phase(10000, "10 s");
}

// ---- memory --------------------------------------------------------------------------------

std::int64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

std::int64_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// The decoder's own state: a libmpg123 handle set up as the pipeline sets it up, fed one frame.
std::int64_t decoderState(const std::string& file)
{
    std::vector<unsigned char> head(16384);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return 0;
    const size_t got = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    initialiseMpg123();
    const std::int64_t before = heapInUse();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_FORCE_STEREO, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(handle);
    mpg123_feed(handle, head.data(), got);
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    for (int i = 0; i < 4; ++i)
        mpg123_decode_frame(handle, &number, &audio, &bytes);
    const std::int64_t held = heapInUse() - before;
    mpg123_delete(handle);
    return held;
}

// Notes the size of the buffers it is given and passes them on.
class SlotSizeDevice final : public ForwardingAudioDevice {
public:
    SlotSizeDevice(std::unique_ptr<AudioDevice> inner, std::atomic<std::size_t>& bytes)
        : ForwardingAudioDevice(std::move(inner)), m_bytes(bytes)
    {
    }

    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        m_bytes.store(pcm.size());
        return m_inner->queue(pcm, cookie);
    }

private:
    std::atomic<std::size_t>& m_bytes;
};

void measureMemory(const std::string& file)
{
    heading("Memory a playing pipeline holds (heap in use by malloc, mallinfo2; resident, /proc)");
    // A device that completes nothing: the PCM ring fills, every frame but one goes to the
    // device, and the pipeline stands still holding everything it can hold.
    auto device = std::make_shared<FakeAudioDevice::Controller>(FakeAudioDevice::Controller::Mode::OnCommand);
    device->setRecordBytes(false);
    // The device is handed one PCM ring slot a buffer: their size is the slot's, as the
    // decoding stage sized it for the file's frames.
    std::atomic<std::size_t> slotBytes{0};
    const AudioDeviceFactory factory = [&] {
        return std::make_unique<SlotSizeDevice>(device->factory()(), slotBytes);
    };
    PipelineEvents owner;
    malloc_trim(0);
    const std::int64_t heap0 = heapInUse();
    const std::int64_t rss0 = residentKiB();
    std::int64_t heap1 = 0, rss1 = 0;
    std::size_t queued = 0;
    {
        FilePipeline pipeline(owner, factory);
        if (pipeline.OpenFile(file) == 0) {
            pipeline.Start();
            device->waitFor([&] {
                const std::size_t slot = slotBytes.load();
                return slot != 0 && device->queuedCount() >= PcmRing::kMaxBytes / slot - 1;
            }, 10s);
            std::this_thread::sleep_for(200ms);
            queued = device->queuedCount();
            heap1 = heapInUse();
            rss1 = residentKiB();
        }
    }
    const std::int64_t decoder = decoderState(file);
    const std::size_t slot = std::max<std::size_t>(1, slotBytes.load());
    const std::size_t slotCount = PcmRing::kMaxBytes / slot;
    const std::int64_t buffers = std::int64_t(ByteRing::kCapacity + ByteRing::kOverflow)
                                 + std::int64_t(slotCount * slot);
    row("frames at the device (test double, none completed)", std::to_string(queued));
    row("heap held by the playing pipeline", fmt("%.0f bytes", double(heap1 - heap0)));
    row(("  byte ring + PCM ring (" + std::to_string(ByteRing::kCapacity) + " + " + std::to_string(ByteRing::kOverflow)
            + " + " + std::to_string(slotCount) + " x " + std::to_string(slot) + ")").c_str(),
        fmt("%.0f bytes", double(buffers)));
    row("  libmpg123 handle, set up and fed one frame", fmt("%.0f bytes", double(decoder)));
    row("  the rest (tables, threads' bookkeeping, device)", fmt("%.0f bytes", double(heap1 - heap0 - buffers - decoder)));
    row("resident memory added while playing", fmt("%.0f KiB", double(rss1 - rss0)), "(incl. 4 thread stacks)");
}

// ---- the real output -----------------------------------------------------------------------

// Tells, for any moment, when the default sink's sound next went silent or came back, from a
// recording of its monitor (SinkRecorder). Each piece read is dated by its arrival, and the
// frames in it are dated back from there at the sample rate, so the reading's chunking does not
// count; what remains is the monitor capture's own latency (a few ms), which makes every figure
// an upper bound.
class MonitorRecorder {
public:
    bool start() { return m_recorder.start(); }

    // The time of the first frame after `from` whose 1 ms block is silent (or sounding).
    std::optional<Clock::time_point> firstAfter(Clock::time_point from, bool silent, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (const Block& block : m_blocks) {
                if (block.at >= from && block.silent == silent)
                    return block.at;
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
                return std::nullopt;
        }
    }

    void forgetBefore(Clock::time_point t)
    {
        std::scoped_lock lock(m_mutex);
        std::erase_if(m_blocks, [t](const Block& b) { return b.at < t; });
    }

private:
    struct Block {
        Clock::time_point at;
        bool silent;
    };
    static constexpr std::size_t kBlockFrames = 44; // 1 ms

    // On the recorder's thread: cuts what came into 1 ms blocks, the rest waits for more.
    void take(std::span<const std::int16_t> frames, Clock::time_point arrived)
    {
        m_pending.insert(m_pending.end(), frames.begin(), frames.end());
        const std::size_t pendingFrames = m_pending.size() / 2;
        const std::size_t blocks = pendingFrames / kBlockFrames;
        std::vector<Block> found;
        for (std::size_t b = 0; b < blocks; ++b) {
            bool silent = true;
            for (std::size_t i = b * kBlockFrames * 2; i < (b + 1) * kBlockFrames * 2 && silent; ++i)
                silent = std::abs(m_pending[i]) <= 2;
            const std::size_t framesAfter = pendingFrames - b * kBlockFrames;
            found.push_back({arrived - std::chrono::microseconds(framesAfter * 1000000 / 44100), silent});
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(blocks * kBlockFrames * 2));
        std::scoped_lock lock(m_mutex);
        m_blocks.insert(m_blocks.end(), found.begin(), found.end());
        m_changed.notify_all();
    }

    std::vector<std::int16_t> m_pending; // the recorder's thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;  // with m_mutex: blocks added
    std::vector<Block> m_blocks;        // [m_mutex]
    // Last: stopped, its thread joined, before the state it feeds goes away.
    SinkRecorder m_recorder{"@DEFAULT_MONITOR@", 2,
                            [this](std::span<const std::int16_t> frames, Clock::time_point arrived) {
                                take(frames, arrived);
                            }};
};

bool soundServerAnswers()
{
    auto device = defaultAudioDeviceFactory()();
    if (!device)
        return false;
    AudioFormat format;
    const bool ok = device->open(format, [](std::uint64_t, BufferOutcome) {}).ok();
    if (ok)
        device->close();
    return ok;
}

void measureOutput(const std::string& file, int cycles)
{
    heading("Real output (ALSA \"default\" into the sound server; position = the sink's monitor)");
    if (!soundServerAnswers()) {
        std::printf("  skipped: no sound server answers on ALSA \"default\"\n");
        return;
    }
    MonitorRecorder monitor;
    if (!monitor.start()) {
        std::printf("  skipped: cannot start parecord to record the sink's monitor\n");
        return;
    }
    std::vector<double> pauseCall, pauseHeard, startCall, startHeard, stopCall, stopHeard;
    int missed = 0;
    for (int i = 0; i < cycles; ++i) {
        PipelineEvents owner;
        auto pipeline = std::make_unique<FilePipeline>(owner, defaultAudioDeviceFactory());
        if (pipeline->OpenFile(file) != 0)
            break;
        const auto begun = Clock::now();
        pipeline->Start();
        if (!monitor.firstAfter(begun, false, 3s)) {
            ++missed;
            continue;
        }
        std::this_thread::sleep_for(1000ms); // the device's queue is full by now

        // Times the call, and how long after it began the sound was silent (or sounding).
        const auto change = [&](auto&& call, bool silent, std::vector<double>& callMs, std::vector<double>& heardMs) {
            const auto t0 = Clock::now();
            call();
            callMs.push_back(seconds(Clock::now() - t0) * 1e3);
            if (const auto heard = monitor.firstAfter(t0, silent, 1s))
                heardMs.push_back(seconds(*heard - t0) * 1e3);
            else
                ++missed;
        };
        change([&] { pipeline->Pause(); }, true, pauseCall, pauseHeard);
        std::this_thread::sleep_for(300ms);
        change([&] { pipeline->Start(); }, false, startCall, startHeard);
        std::this_thread::sleep_for(500ms);
        change([&] { pipeline.reset(); }, true, stopCall, stopHeard);
        std::this_thread::sleep_for(300ms);
        monitor.forgetBefore(Clock::now());
    }
    const auto pair = [](const std::vector<double>& v) {
        return fmt("%.2f", median(v)) + " / " + fmt("%.2f ms", maximum(v));
    };
    std::printf("  %d cycles (play 1 s, pause 0.3 s, continue 0.5 s, destroy); median / max\n", cycles);
    const auto each = [](const char* what, const std::vector<double>& v) {
        std::fprintf(stderr, "  %s, ms:", what);
        for (const double ms : v)
            std::fprintf(stderr, " %.1f", ms);
        std::fprintf(stderr, "\n");
    };
    each("pause heard", pauseHeard);
    each("continue heard", startHeard);
    each("destruction heard", stopHeard);
    row("Pause(): call returns", pair(pauseCall));
    row("Pause(): sound stops at the sink", pair(pauseHeard), "(target <= 20 ms)");
    row("Start() after a pause: call returns", pair(startCall));
    row("Start() after a pause: sound comes back", pair(startHeard), "(target <= 20 ms)");
    row("destruction while playing: returns", pair(stopCall));
    row("destruction while playing: sound stops", pair(stopHeard), "(target <= 20 ms)");
    if (missed)
        std::printf("  %d changes were not seen at the monitor within 1 s\n", missed);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("What playing costs: throughput, the animated picture, memory, the real output.");
    parser.addHelpOption();
    const QCommandLineOption fileOption("file", "The MP3 file (default: a 10-minute file made for the run).", "F.mp3");
    const QCommandLineOption runsOption("runs", "Throughput runs of each decoder (default 3).", "N", "3");
    const QCommandLineOption cyclesOption("cycles", "Pause/continue cycles at the real output (default 10).", "N", "10");
    const QCommandLineOption noAlsaOption("no-alsa", "Leave out the real output.");
    const QCommandLineOption noPictureOption("no-picture", "Leave out the animated picture.");
    parser.addOptions({fileOption, runsOption, cyclesOption, noAlsaOption, noPictureOption});
    parser.process(app);
    std::string file = parser.value(fileOption).toStdString();
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int cycles = std::max(1, parser.value(cyclesOption).toInt());
    const bool alsa = !parser.isSet(noAlsaOption);
    const bool picture = !parser.isSet(noPictureOption);

    std::filesystem::path tempDir;
    if (file.empty()) {
        char pattern[] = "/tmp/tunaro-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "tunaro-bench: cannot make a temporary folder\n");
            return 1;
        }
        tempDir = pattern;
        const auto made = makeFile(tempDir);
        if (!made) {
            std::fprintf(stderr, "tunaro-bench: sox and lame could not make the test file\n");
            std::filesystem::remove_all(tempDir);
            return 1;
        }
        file = *made;
    }

    std::printf("tunaro-bench: %s (%.1f MB), %u CPUs, load average ", file.c_str(),
                double(std::filesystem::file_size(file)) / 1e6, std::thread::hardware_concurrency());
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("%.2f %.2f %.2f\n", load[0], load[1], load[2]);
    else
        std::printf("unknown\n");

    measureThroughput(file, runs);
    if (picture)
        measurePicture(app);
    measureMemory(file);
    if (alsa)
        measureOutput(file, cycles);

    if (!tempDir.empty())
        std::filesystem::remove_all(tempDir);
    return 0;
}
