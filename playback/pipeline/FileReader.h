#pragma once

#include "pipeline/ByteRing.h"
#include "pipeline/EventPoster.h"
#include "pipeline/StageControl.h"

#include <thread>

namespace tunaro {

class FrameDecoder;

// The reading stage: fills the byte ring from an open file in pieces of kPiece bytes.
// Its thread starts with start() and sleeps until the decoding stage first wakes it; it ends
// only when stopped. The file descriptor belongs to the pipeline and outlives the thread.
class FileReader {
public:
    static constexpr std::size_t kPiece = 8192;

    FileReader(ByteRing& ring, EventPoster& events);
    ~FileReader(); // stops and joins
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // consumer is woken whenever bytes have been added.
    void start(int fd, StageControl* consumer);
    void stop();

    StageControl& control() { return m_control; }

private:
    void run();
    void runLoop();

    ByteRing& m_ring;
    EventPoster& m_events;
    StageControl m_control;
    int m_fd = -1;                      // set before the thread starts
    StageControl* m_consumer = nullptr; // set before the thread starts
    std::jthread m_thread;              // last: joined before the members above go
};

} // namespace tunaro
