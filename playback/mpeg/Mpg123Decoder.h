#pragma once

#include "mpeg/Mp3Decoder.h"

#include <memory>

struct mpg123_handle_struct;

namespace tunaro {

// Mp3Decoder over libmpg123 in feed mode. Each frame is fed whole, so the library's own view of
// the stream (the Layer III bit reservoir included) runs on from frame to frame; gapless
// trimming and resampling are off, and exactly one output format is allowed.
class Mpg123Decoder final : public Mp3Decoder {
public:
    Mpg123Decoder();
    ~Mpg123Decoder() override;

    Result<void> setUp(const MpegHeader& header, std::size_t frameLength) override;
    Format format() const override { return m_format; }
    Decoded decodeFrame(std::span<const std::byte> window, std::span<std::byte> pcm) override;

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    std::unique_ptr<mpg123_handle_struct, HandleDeleter> m_handle;
    MpegHeader m_header; // the header set-up came from
    Format m_format;
};

} // namespace tunaro
