#pragma once

#include "pipeline/FormatRecord.h"

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace tunaro {

// Decoded PCM between the decoding and the output stage: whole frames in a ring of the largest
// multiple of one frame's bytes not above kMaxBytes, the FormatRecord ahead of the first frame
// and the EndMarker after the last. A frame handed out by next() keeps its place until
// release(): the device plays it from there, so nothing is copied.
// Slots, in stream order:  [released ... handed out (at the device) ... ready ... free]
// One producer (decoding thread: setFormat, frameRoom, commitFrame, putEnd), one consumer
// (output thread: next, release, worthFilling); anyone may fail() it. The producer fills its
// room without the lock: the consumer never touches free slots.
// commitFrame() and worthFilling() wake only a side that found nothing to do, and only once half
// the ring (batch(), about 1.5 s of sound) waits for it, not per frame; the consumer also at once
// while fewer than lowWater() frames are at the device, and when the ring is full.
class PcmRing {
public:
    static constexpr std::size_t kMaxBytes = 524288;
    // The sound at the device below which every frame is handed on at once.
    static constexpr unsigned kLowWaterMilliseconds = 500;

    struct Item {
        enum class Kind { Nothing, Format, Frame, End, Failed };
        Kind kind = Kind::Nothing;
        FormatRecord format;            // Kind::Format
        std::span<const std::byte> pcm; // Kind::Frame: one frame's bytes
    };

    // Producer: sizes the ring for format.bytesPerFrame and queues the FormatRecord.
    void setFormat(const FormatRecord& format);
    // Producer: the next free slot, empty when the ring is full or has no format yet.
    std::span<std::byte> frameRoom();
    // True when the consumer is waiting for frames and is worth waking (see above).
    bool commitFrame();
    void putEnd();

    // Either side: nothing more will come (the stream failed); next() answers Failed.
    void fail();

    // Consumer: the next item in stream order. Nothing when none is ready yet.
    Item next();
    // Consumer: gives the oldest frame handed out back to the producer.
    void release();
    // Consumer: true when the producer is waiting for room and batch() slots are free.
    bool worthFilling();

    std::size_t slotCount() const;
    // Frames (or free slots) handed on per wake-up in the steady state: half the ring.
    std::size_t batch() const;
    // Frames at the device below which the consumer wants every frame at once.
    std::size_t lowWater() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::byte> m_storage;
    FormatRecord m_format;
    std::size_t m_slots = 0;
    std::size_t m_batch = 1;
    std::size_t m_lowWater = 1;
    bool m_formatPending = false; // producer sets, consumer clears
    bool m_ended = false;         // producer
    bool m_failed = false;
    bool m_consumerWaiting = false; // next() gave Nothing since the last wake-up it was owed
    bool m_producerWaiting = false; // frameRoom() gave no room since the last wake-up it was owed
    std::size_t m_written = 0;    // frames committed          [producer]
    std::size_t m_handedOut = 0;  // frames given by next()   [consumer]
    std::size_t m_released = 0;   // frames released          [consumer]
};

} // namespace tunaro
