// Plays one MP3 file through a FilePipeline and reports what reached the device:
//   tunaro-render [--device=null|alsa] [--pause=AT,FOR]... FILE [OUT.raw]
// null: NullAudioDevice, which plays nothing at full speed (testing/NullAudioDevice.h says how
// it stays close to what a real device asks of the pipeline);
// alsa: the default ALSA output, in real time, opened as the program opens it; an open that
// a stopped sound server holds up is given up after 10 s (event=none). OUT.raw gets the PCM as
// raw s16le. Each --pause pauses AT seconds after the start for FOR seconds (both wall-clock).
// Prints: event=FileFinished|FileFailed|none channels=C rate=R frames=N seconds=S
// and, with pauses, when each pause and continue was asked and when the event came, in
// milliseconds of the system clock: pause=MS continue=MS ... event_at=MS

#include "device/DefaultAudioDevice.h"
#include "device/ForwardingAudioDevice.h"
#include "pipeline/FilePipeline.h"
#include "testing/NullAudioDevice.h"
#include "testing/PipelineEvents.h"

#include <QCommandLineParser>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tunaro;

// What reached the device, shared by the recording devices of one run.
struct Recording {
    std::mutex mutex;
    std::stop_source openFailed; // the device failed to open: the wait for the event ends
    bool opened = false;
    AudioFormat format;
    std::uint64_t bytes = 0;
    std::ofstream* out = nullptr;
};

// Passes everything to the real device and records the PCM it is given.
class RecordingDevice final : public ForwardingAudioDevice {
public:
    RecordingDevice(std::unique_ptr<AudioDevice> device, Recording& recording)
        : ForwardingAudioDevice(std::move(device)), m_recording(recording)
    {
    }

    Result<void> open(const AudioFormat& format, BufferDone onDone) override
    {
        Result<void> result = m_inner->open(format, std::move(onDone));
        {
            std::scoped_lock lock(m_recording.mutex);
            m_recording.format = format;
            m_recording.opened = result.ok();
        }
        if (!result.ok())
            m_recording.openFailed.request_stop();
        return result;
    }

    Result<void> queue(std::span<const std::byte> pcm, std::uint64_t cookie) override
    {
        {
            std::scoped_lock lock(m_recording.mutex);
            m_recording.bytes += pcm.size();
            if (m_recording.out)
                m_recording.out->write(reinterpret_cast<const char*>(pcm.data()),
                                       static_cast<std::streamsize>(pcm.size()));
        }
        return m_inner->queue(pcm, cookie);
    }

private:
    Recording& m_recording;
};

// An open through a sound server takes some 20 ms; one that stopped answering holds it for 30 s.
constexpr std::chrono::seconds kOpenBound{10};

long long wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int usage()
{
    std::cerr << "usage: tunaro-render [--device=null|alsa] [--pause=AT,FOR]... FILE [OUT.raw]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption deviceOption("device", "null (default) or alsa.", "null|alsa", "null");
    parser.addOption(deviceOption);
    const QCommandLineOption pauseOption("pause", "Pause AT s after the start for FOR s (repeatable).", "AT,FOR");
    parser.addOption(pauseOption);
    parser.addPositionalArgument("FILE", "The MP3 file to play.");
    parser.addPositionalArgument("OUT.raw", "Where the PCM goes, as raw s16le.", "[OUT.raw]");
    const QStringList positional = parser.parse(arguments) ? parser.positionalArguments() : QStringList();
    const std::string device = parser.value(deviceOption).toStdString();
    if (positional.isEmpty() || positional.size() > 2 || (device != "null" && device != "alsa"))
        return usage();
    std::vector<std::pair<double, double>> pauses;
    for (const QString& pause : parser.values(pauseOption)) {
        const QStringList parts = pause.split(QLatin1Char(','));
        bool atOk = false, forOk = false;
        if (parts.size() != 2)
            return usage();
        pauses.emplace_back(parts[0].toDouble(&atOk), parts[1].toDouble(&forOk));
        if (!atOk || !forOk)
            return usage();
    }
    const std::string file = positional[0].toLocal8Bit().toStdString();
    std::optional<std::string> outName;
    if (positional.size() == 2)
        outName = positional[1].toLocal8Bit().toStdString();

    Recording recording;
    std::ofstream out;
    if (outName) {
        out.open(*outName, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "tunaro-render: cannot write " << *outName << "\n";
            return 2;
        }
        recording.out = &out;
    }

    AudioDeviceFactory inner = [] { return std::make_unique<NullAudioDevice>(); };
    if (device == "alsa")
        inner = defaultAudioDeviceFactory();
    AudioDeviceFactory factory = [inner, &recording]() -> std::unique_ptr<AudioDevice> {
        return std::make_unique<RecordingDevice>(inner(), recording);
    };

    PipelineEvents events;
    std::string times;
    {
        FilePipeline pipeline(events, factory);
        if (pipeline.OpenFile(file) == 0)
            pipeline.Start();
        const auto started = std::chrono::steady_clock::now();
        for (const auto& [at, length] : pauses) {
            std::this_thread::sleep_until(started + std::chrono::duration<double>(at));
            pipeline.Pause();
            times += " pause=" + std::to_string(wallMs());
            std::this_thread::sleep_for(std::chrono::duration<double>(length));
            pipeline.Start();
            times += " continue=" + std::to_string(wallMs());
        }
        // The pipeline ends with an event; a device that failed to open ends the wait at once (its
        // FileFailed may then be cut off by the removal). An open that takes longer than
        // kOpenBound is given up: removing the pipeline abandons it.
        const std::stop_token failed = recording.openFailed.get_token();
        if (!events.waitForEvent(kOpenBound, failed) && !failed.stop_requested()) {
            bool opened = false;
            {
                std::scoped_lock lock(recording.mutex);
                opened = recording.opened;
            }
            if (opened)
                events.waitForEvent(failed);
            else
                std::cerr << "tunaro-render: the device did not open within " << kOpenBound.count() << " s\n";
        }
        if (!pauses.empty())
            times += " event_at=" + std::to_string(wallMs());
    }

    const std::vector<PlayerEvent> posted = events.events();
    const bool finished = !posted.empty() && posted.front() == PlayerEvent::FileFinished;
    std::scoped_lock lock(recording.mutex);
    if (out.is_open())
        out.close();
    const char* eventName = posted.empty() ? "none" : finished ? "FileFinished" : "FileFailed";
    const int channels = recording.opened ? recording.format.channels : 0;
    const int rate = recording.opened ? recording.format.sampleRate : 0;
    const std::uint64_t frames = channels > 0 ? recording.bytes / (2 * static_cast<std::uint64_t>(channels)) : 0;
    const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    std::printf("event=%s channels=%d rate=%d frames=%llu seconds=%.3f%s\n", eventName, channels, rate,
                static_cast<unsigned long long>(frames), seconds, times.c_str());
    return finished ? 0 : 1;
}
