#pragma once

#include "pipeline/ByteRing.h"
#include "pipeline/EventPoster.h"
#include "mpeg/Mp3Decoder.h"
#include "mpeg/MpegHeader.h"
#include "pipeline/PcmRing.h"
#include "pipeline/StageControl.h"
#include "pipeline/StageThread.h"

#include <memory>

namespace tunaro {

// The decoding stage: finds the MPEG audio frames in the byte ring and decodes them one by one
// into the PCM ring, the FormatRecord first and the EndMarker last. Its thread starts with
// start() and sleeps until the output stage first wakes it; it ends after the EndMarker, after
// a failure (FileFailed, and the PCM ring marked failed) or when stopped.
// Wakes the reading stage whenever it has used input and the byte ring has room for a piece,
// and the consuming stage whenever it has put anything into the PCM ring or ended.
class FrameDecoder {
public:
    FrameDecoder(ByteRing& bytes, PcmRing& pcm, std::unique_ptr<Mp3Decoder> decoder, EventPoster& events);
    ~FrameDecoder(); // stops and joins
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // consumer, if given, must outlive this stage's thread.
    void start(StageControl& reader, StageControl* consumer = nullptr);
    void stop();

    StageControl& control() { return m_thread.control(); }

private:
    class RingSource;
    enum class Step { Next, Ended };

    void runLoop();
    // Finds the first frame, sets the decoder up for it and queues the FormatRecord.
    bool setUpStream(RingSource& source);
    // Decodes one frame into room, or passes a damaged stretch over, or ends the stream.
    Step decodeOneFrame(RingSource& source, std::span<std::byte> room);
    void fail();
    void wakeConsumer();

    ByteRing& m_bytes;
    PcmRing& m_pcm;
    std::unique_ptr<Mp3Decoder> m_decoder; // decoding thread only
    EventPoster& m_events;
    StageControl* m_reader = nullptr;   // set before the thread starts
    StageControl* m_consumer = nullptr; // set before the thread starts
    MpegHeader m_firstHeader;           // decoding thread: what the decoder is set up for again
    std::size_t m_firstFrameLength = 0; // after a damaged stretch
    StageThread m_thread;               // last: joined before the members above go
};

} // namespace tunaro
