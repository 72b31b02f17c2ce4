#pragma once

#include "AudioDevice.h"
#include "PipelineOwner.h"

#include <string>

namespace tunaro {

// Plays one MP3 file for its owner on three threads of its own (reading, decoding, output).
// Called from the owner's side only: OpenFile, Start, Pause and destruction never run at once.
// Posts at most one event: FileFinished once the last audio has been played, or FileFailed.
class FilePipeline {
public:
    FilePipeline(PipelineOwner& owner, AudioDeviceFactory makeDevice);
    ~FilePipeline(); // stops the sound at once and joins every thread
    FilePipeline(const FilePipeline&) = delete;
    FilePipeline& operator=(const FilePipeline&) = delete;

    // 0 on success; otherwise FileFailed has already been posted.
    int OpenFile(const std::string& name);
    void Start();
    void Pause();

    // (private implementation to be filled in)
};

} // namespace tunaro
