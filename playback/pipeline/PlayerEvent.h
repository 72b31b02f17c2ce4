#pragma once

namespace tunaro {

// What a FilePipeline tells its owner: its file's end, once, and before it, once, that sound is
// on its way.
enum class PlayerEvent {
    FileFinished, // the file's last audio has been played
    FileFailed,   // the file cannot be played
    SoundQueued,  // the file's first audio is queued at an open device
};

} // namespace tunaro
