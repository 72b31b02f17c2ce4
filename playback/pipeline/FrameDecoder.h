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
// a failure (FileFailed, and the PCM ring marked failed) or when stopped. It wakes the reading
// stage when it needs more bytes than are buffered or kWakeRoom is free (FileReader), and the
// consuming stage after the FormatRecord, when PcmRing::commitFrame() says so, and when it ends.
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
    // Decoding thread: what the decoder was first set up with, to set it up again after a
    // damaged stretch.
    MpegHeader m_firstHeader;
    std::size_t m_firstFrameLength = 0;
    StageThread m_thread;               // last: joined before the members above go
};

} // namespace tunaro
