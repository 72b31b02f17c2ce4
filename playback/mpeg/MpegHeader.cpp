#include "mpeg/MpegHeader.h"

namespace tunaro {

namespace {

// kbit/s by [table][index]; index 0 (free format) and 15 (bad) are not used.
constexpr int kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2/2.5 II, III
};

constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};

} // namespace

MpegHeader MpegHeader::parse(std::span<const std::byte> bytes)
{
    if (bytes.size() < 4)
        return MpegHeader();
    return MpegHeader((std::to_integer<std::uint32_t>(bytes[0]) << 24)
                      | (std::to_integer<std::uint32_t>(bytes[1]) << 16)
                      | (std::to_integer<std::uint32_t>(bytes[2]) << 8)
                      | std::to_integer<std::uint32_t>(bytes[3]));
}

bool MpegHeader::isValid() const
{
    const std::uint32_t bitrateIndex = (m_bits >> 12) & 0xF;
    return (m_bits & 0xFFE00000u) == 0xFFE00000u && version() != Version::Reserved && layer() != 0
        && bitrateIndex != 0 && bitrateIndex != 15 && sampleRateIndex() != 3;
}

MpegHeader::Version MpegHeader::version() const
{
    switch ((m_bits >> 19) & 0x3) {
    case 0: return Version::Mpeg25;
    case 2: return Version::Mpeg2;
    case 3: return Version::Mpeg1;
    default: return Version::Reserved;
    }
}

int MpegHeader::layer() const
{
    const int bits = static_cast<int>((m_bits >> 17) & 0x3);
    return bits == 0 ? 0 : 4 - bits;
}

int MpegHeader::bitrateKbps() const
{
    if (version() == Version::Reserved || layer() == 0)
        return 0;
    const int index = static_cast<int>((m_bits >> 12) & 0xF);
    const int table = version() == Version::Mpeg1 ? layer() - 1 : (layer() == 1 ? 3 : 4);
    return kBitrates[table][index];
}

int MpegHeader::sampleRate() const
{
    if (version() == Version::Reserved || sampleRateIndex() == 3)
        return 0;
    const int row = version() == Version::Mpeg1 ? 0 : (version() == Version::Mpeg2 ? 1 : 2);
    return kSampleRates[row][sampleRateIndex()];
}

std::size_t MpegHeader::frameLength() const
{
    if (!isValid())
        return 0;
    const std::size_t bitsPerSecond = static_cast<std::size_t>(bitrateKbps()) * 1000;
    const std::size_t rate = static_cast<std::size_t>(sampleRate());
    if (layer() == 1)
        return 12 * bitsPerSecond / rate * 4;
    // Layer III of MPEG-2 and 2.5 has half the samples per frame, so half the slots.
    if (layer() == 3 && version() != Version::Mpeg1)
        return 72 * bitsPerSecond / rate;
    return 144 * bitsPerSecond / rate;
}

std::size_t MpegHeader::paddingLength() const
{
    if (!padding())
        return 0;
    return layer() == 1 ? 4 : 1;
}

int MpegHeader::samplesPerFrame() const
{
    switch (layer()) {
    case 1: return 384;
    case 2: return 1152;
    case 3: return version() == Version::Mpeg1 ? 1152 : 576;
    default: return 0;
    }
}

bool MpegHeader::matches(const MpegHeader& other) const
{
    // Encoders choose between stereo and joint stereo frame by frame (a stream may open with
    // one joint-stereo frame and go on in plain stereo), so the two count as one mode here.
    const auto modeClass = [](ChannelMode mode) {
        return mode == ChannelMode::JointStereo ? ChannelMode::Stereo : mode;
    };
    return version() == other.version() && layer() == other.layer()
        && sampleRateIndex() == other.sampleRateIndex()
        && modeClass(channelMode()) == modeClass(other.channelMode());
}

} // namespace tunaro
