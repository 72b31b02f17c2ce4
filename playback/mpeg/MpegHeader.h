#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tunaro {

// One MPEG-1, MPEG-2 or MPEG-2.5 audio frame header, decoded from its four bytes. A plain value;
// any thread.
class MpegHeader {
public:
    enum class Version { Mpeg1, Mpeg2, Mpeg25, Reserved };
    enum class ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

    MpegHeader() = default;
    explicit MpegHeader(std::uint32_t bits) : m_bits(bits) {}
    // The header at the start of bytes; an invalid header when fewer than four are given.
    static MpegHeader parse(std::span<const std::byte> bytes);

    std::uint32_t bits() const { return m_bits; }

    // Sync word, version, layer, bitrate and sample rate all usable. Free-format streams
    // (bitrate index 0) have no length in the header and count as invalid.
    bool isValid() const;

    Version version() const;
    int layer() const; // 1, 2 or 3; 0 when reserved
    int bitrateKbps() const;
    int sampleRateIndex() const { return static_cast<int>((m_bits >> 10) & 0x3); }
    int sampleRate() const;
    bool padding() const { return (m_bits >> 9) & 0x1; }
    ChannelMode channelMode() const { return static_cast<ChannelMode>((m_bits >> 6) & 0x3); }
    int channels() const { return channelMode() == ChannelMode::Mono ? 1 : 2; }

    // Frame length in bytes without the padding slot; 0 when invalid.
    std::size_t frameLength() const;
    // The padding slot, when the padding bit is set: 4 bytes in Layer I, 1 otherwise.
    std::size_t paddingLength() const;
    // Where the next frame starts, counted from this header.
    std::size_t frameLengthWithPadding() const { return frameLength() + paddingLength(); }
    int samplesPerFrame() const;

    // Same version, layer, sample-rate index and channel mode (stereo and joint stereo alike):
    // frames of one stream.
    bool matches(const MpegHeader& other) const;

private:
    std::uint32_t m_bits = 0;
};

} // namespace tunaro
