#pragma once

#include "pipeline/ByteRing.h"
#include "pipeline/EventPoster.h"
#include "pipeline/FileSource.h"
#include "pipeline/StageThread.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tunaro {

// The reading stage: opens its file when given a name, skips a leading ID3v2 tag, then fills
// the byte ring in kPiece pieces. The open runs on this stage's thread at start(): a lookup or an
// open on a mount that stopped answering hangs like a read and must hold up no caller. It then
// sleeps until the decoder first wakes it, and while the ring is full until kWakeRoom is free;
// it ends at the file's end, on a read error or when stopped, then marks the ring's end and
// wakes the consumer. A file that cannot be opened, or a read error before any byte reached the
// ring, fails at once (FileFailed); a later read error ends the reading like the file's end,
// which then counts as a failure, so what was read is still played.
// stop() waits at most kStuckReadWait for a thread inside an open or a read, then leaves it
// behind with what it holds (Held), freed when the call returns; it then touches neither the
// ring nor the events. A named file is opened only once no other reading thread is inside a
// call on it (FileAttempts): a retry of a file stuck on a dead mount waits, holding no
// descriptor, and ends at once when stopped.
class FileReader {
public:
    static constexpr std::size_t kPiece = 16384;
    // Half the ring: the reader is woken once per 64 KiB used (every 1.6-4 s in real time at
    // 320-128 kbit/s), not for every piece.
    static constexpr std::size_t kWakeRoom = ByteRing::kCapacity / 2;
    static constexpr auto kStuckReadWait = std::chrono::milliseconds(250);

    FileReader(ByteRing& ring, EventPoster& events);
    ~FileReader(); // stop()
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // consumer is woken whenever bytes have been added and when the reading ends.
    void start(std::unique_ptr<FileSource> source, StageControl* consumer);
    // Reads the file that open(name) gives, opened on the reading thread.
    void start(FileSourceOpener open, std::string name, StageControl* consumer);
    // True when a thread stuck in an open or a read was left behind.
    bool stop();
    // stop(), waiting for a thread inside an open or a read until deadline at most.
    bool stopBy(std::chrono::steady_clock::time_point deadline);

    StageControl& control() { return m_thread.control(); }

private:
    // What a left-behind thread still uses: its own, freed with the thread.
    struct Held {
        FileSourceOpener open; // with name: the file still to be opened, when source is null
        std::string name;
        std::unique_ptr<FileSource> source;
        std::vector<std::byte> piece;
    };
    enum class Read { Piece, End, Error, LeftBehind };

    void startThread(std::shared_ptr<Held> held, StageControl* consumer);
    void runLoop(StageThread::Context& context, Held& held);
    bool openSource(StageThread::Context& context, Held& held);
    bool skipLeadingTag(StageThread::Context& context, Held& held);
    // Fills held.piece up to want bytes, or less at the end of the file or on an error.
    Read readPiece(StageThread::Context& context, Held& held, std::size_t& length, std::size_t want = kPiece);
    void readFailed();

    ByteRing& m_ring;
    EventPoster& m_events;
    StageControl* m_consumer = nullptr; // set before the thread starts
    bool m_anyBuffered = false;         // reading thread: audio bytes reached the ring
    StageThread m_thread;               // last: stopped before the members above go
};

} // namespace tunaro
