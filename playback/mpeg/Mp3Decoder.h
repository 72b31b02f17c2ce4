#pragma once

#include "mpeg/MpegHeader.h"
#include "errors/PlaybackError.h"

#include <cstddef>
#include <span>

namespace tunaro {

// Decodes the frames of one MPEG audio stream, one frame per call, to interleaved signed 16-bit
// PCM at the stream's own rate. Used by the decoding thread only.
class Mp3Decoder {
public:
    struct Format {
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 16;
        int samplesPerFrame = 0;
    };

    struct Decoded {
        std::size_t inputUsed = 0; // 0: the window does not begin with a decodable frame
        std::size_t pcmBytes = 0;  // one frame's PCM bytes, or 0 for a frame without audio
    };

    virtual ~Mp3Decoder() = default;

    // (Re)starts decoding for the stream that header and its frame length describe. The output
    // format is fixed from here on: later frames in another channel mode still give exactly
    // one frame of this format. Forgets everything earlier frames left behind.
    virtual Result<void> setUp(const MpegHeader& header, std::size_t frameLength) = 0;
    virtual Format format() const = 0;
    // Decodes the frame at the start of window into pcm (one frame's PCM bytes long).
    virtual Decoded decodeFrame(std::span<const std::byte> window, std::span<std::byte> pcm) = 0;
};

} // namespace tunaro
