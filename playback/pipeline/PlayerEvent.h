#pragma once

namespace tunaro {

// What a FilePipeline tells its owner, at most once per pipeline.
enum class PlayerEvent {
    FileFinished, // the file's last audio has been played
    FileFailed,   // the file cannot be played
};

} // namespace tunaro
