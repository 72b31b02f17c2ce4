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

// The reading stage: opens its file (when it was given a name rather than a source), skips a
// leading ID3v2 tag, then fills the byte ring from its source in pieces of kPiece bytes until
// it is full. The open runs on this stage's thread as soon as it starts, not on the owner's:
// a lookup or an open on a mount that stopped answering hangs like a read, and must not hold
// up whoever plays the file. A file that cannot be opened fails at once (FileFailed). Its thread starts with start() and sleeps until the
// decoding stage first wakes it, and again whenever kWakeRoom bytes are free; it ends at the end of the file, after a read error, or when stopped, and
// then marks the ring's end and wakes the consumer.
//
// A read error before any byte was read fails the file at once (FileFailed); a later one ends
// the reading as the end of the file does, and the file's end then counts as a failure, so
// what was read is still played.
//
// stop() waits at most kStuckReadWait for a thread that is inside an open or a read: a mount
// that stopped answering must not freeze whoever removes the player. Past that the thread is
// left behind with what it holds (the opener, the name, the source and the piece buffer it
// reads into), which it frees once the call returns (or the process ends); it then touches
// neither the ring nor the events.
class FileReader {
public:
    static constexpr std::size_t kPiece = 16384;
    // Half the ring: the reader wakes a few times a second when playing in real time, and
    // every 64 KiB when decoding as fast as it goes, not for every piece used.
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
