#pragma once

#include "mpeg/ByteSource.h"
#include "mpeg/MpegHeader.h"

#include <cstddef>
#include <optional>
#include <span>

namespace tunaro {

// Finding where the MPEG audio frames of a stream begin, and finding them again after a frame
// that would not decode. Stateless; runs on the decoding thread.
class FrameSearch {
public:
    static constexpr int kAttempts = 32;
    // The longest frame taken, padding excluded: Layer III at 320 kbit/s and 32 kHz.
    static constexpr std::size_t kMaxFrameLength = 1440;
    static constexpr std::size_t kFrameWindow = kMaxFrameLength + 1;      // 1,441
    static constexpr std::size_t kSearchWindow = 3 * kFrameWindow;        // 4,323

    enum class Outcome { Found, Failed, Stopped };

    struct Result {
        Outcome outcome = Outcome::Failed;
        MpegHeader header;          // the last header found, which the decoder is set up from
        std::size_t frameLength = 0; // that header's frame length, padding excluded
    };

    // Up to kAttempts attempts on windows of kSearchWindow bytes, resynchronising between them;
    // APE tags where an attempt begins are dropped first and count as no attempt.
    // On success nothing of the window is dropped: decoding starts at its beginning.
    // A stream that ends before a full window is accepted when it holds three matching headers
    // or a chain of matching frames that runs exactly to its end (a clip of a few frames).
    static Result find(ByteSource& source);

    // Three headers one after another in window, as find() asks of each attempt.
    static std::optional<Result> findThreeHeaders(std::span<const std::byte> window);

    // The first chain of matching frames that ends exactly at the end of bytes, or just before
    // a trailing tag.
    static std::optional<Result> findChainToEnd(std::span<const std::byte> bytes);

    enum class Resync { Synced, Ended, Stopped };

    // Drops bytes up to the next possible frame start after the current position (0xFF followed
    // by a byte with upper four bits 0xF or 0xE), looking through windows of kFrameWindow bytes.
    // An APE tag met on the way is dropped whole, and the search goes on after it.
    static Resync resynchronise(ByteSource& source);

    enum class TagSkip { NoTag, Skipped, Stopped };

    // Drops an APE tag that covers the current position: by the size its header gives, or, when
    // no frame starts here, up to the end of a footer within kMaxWindow bytes whose tag reaches
    // back to here. Skipped: the caller looks for a frame (or another tag) again; a tag that
    // runs past the end has dropped the rest of the stream.
    static TagSkip skipTag(ByteSource& source);

    // A tag that follows the audio (ID3v1 when exactly its 128 bytes remain, or an APE tag that
    // skipTag() could not pass): no frames are looked for in it. streamEnds: window holds
    // everything left of the stream.
    static bool startsTrailingTag(std::span<const std::byte> window, bool streamEnds);
};

} // namespace tunaro
