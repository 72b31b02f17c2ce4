#pragma once

#include "device/AudioDevice.h"
#include "pipeline/ByteRing.h"
#include "pipeline/EventPoster.h"
#include "pipeline/FileReader.h"
#include "pipeline/FileSource.h"
#include "pipeline/FrameDecoder.h"
#include "pipeline/OutputFeeder.h"
#include "pipeline/PcmRing.h"
#include "pipeline/PipelineOwner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tunaro {

// Plays one MP3 file for its owner on three threads of its own (reading, decoding, output).
// Called from the owner's side only: OpenFile, Start, Pause and destruction never run at once.
// Posts at most one end: FileFinished once the last audio has been played, or FileFailed; and
// before it, once, SoundQueued when the first audio is queued at an open device.
//
// The output thread starts with the pipeline and waits for the first Start(); OpenFile starts
// the reading thread, which opens the file at once (so a mount that hangs holds up no caller),
// and the decoding thread; both then wait until the output stage first asks for PCM.
class FilePipeline {
public:
    // openSource opens the files (by default a descriptor of their own).
    FilePipeline(PipelineOwner& owner, AudioDeviceFactory makeDevice, FileSourceOpener openSource = {});
    // Stops the sound at once and joins every thread; a reading thread stuck in an open or a read is
    // waited for until FileReader::kStuckReadWait after the first RequestStop() at most, and
    // then left behind (see FileReader).
    ~FilePipeline();
    FilePipeline(const FilePipeline&) = delete;
    FilePipeline& operator=(const FilePipeline&) = delete;

    // Starts reading the named file: 0 once the threads run, and a name that cannot be opened
    // then fails the file from the reading thread (FileFailed); non-zero when the threads
    // cannot be made, and FileFailed has already been posted (EBUSY, posting nothing, for a
    // second call). Never blocks: not on the file system, and not on a name that is not a
    // regular file (FIFO, device, directory), which fails like a missing file.
    int OpenFile(const std::string& name);
    // OpenFile for a source already open: the pipeline reads it from its start.
    int OpenSource(std::unique_ptr<FileSource> source);
    // Restarts the device at once when it is open, then lets the output stage go on.
    void Start();
    // Pauses the device at once and holds every stage: reading, the frame search and decoding
    // stop working too, at their next piece, window or frame.
    void Pause();
    // Tells every stage to stop, waiting for none, so that what is left of destruction (the
    // joins, the device's drop and close) may run on another thread. What the device holds
    // plays on until then: Pause() first to silence it at once. Further calls do nothing.
    void RequestStop();
    // What the device has played of the file, in microseconds; any thread.
    std::int64_t playedMicroseconds() { return m_output.playedMicroseconds(); }
    // Whether SoundQueued has been posted; any thread.
    bool hasQueuedSound() const { return m_events.hasQueuedSound(); }
    // Why the file failed, where the stage that failed it could tell (the device's error, say).
    std::optional<PlaybackError> failure() const { return m_events.failure(); }

private:
    int fail(int code);
    int startReading(const std::function<void()>& startReader);

    EventPoster m_events;
    FileSourceOpener m_openSource;
    bool m_opened = false;
    // When RequestStop() first ran: a stuck reading thread is waited for from then on.
    std::optional<std::chrono::steady_clock::time_point> m_stopRequestedAt;
    ByteRing m_bytes;
    PcmRing m_pcm;
    // Stopped and joined in the destructor in this order: output, decoder, reader.
    FileReader m_reader;
    FrameDecoder m_decoder;
    OutputFeeder m_output;
};

} // namespace tunaro
