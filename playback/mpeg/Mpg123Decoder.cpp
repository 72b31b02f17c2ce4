#include "mpeg/Mpg123Decoder.h"

#include "mpeg/Mpg123Library.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace tunaro {

namespace {

PlaybackError decoderError(std::string message)
{
    return PlaybackError{PlaybackError::Category::Decoder, std::move(message)};
}

// A frame of another version, layer or rate cannot fill a frame of the format set up.
bool sameStream(const MpegHeader& a, const MpegHeader& b)
{
    return a.version() == b.version() && a.layer() == b.layer()
        && a.sampleRateIndex() == b.sampleRateIndex();
}

} // namespace

void Mpg123Decoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const
{
    mpg123_delete(handle);
}

Mpg123Decoder::Mpg123Decoder() { initialiseMpg123(); }

Mpg123Decoder::~Mpg123Decoder() = default;

Result<void> Mpg123Decoder::setUp(const MpegHeader& header, std::size_t frameLength)
{
    m_handle.reset();
    m_format = Format{};
    if (!header.isValid() || frameLength == 0 || (header.layer() != 2 && header.layer() != 3))
        return decoderError("not a Layer II or III frame header");

    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle)
        return decoderError(mpg123_plain_strerror(error));

    const int channels = header.channels();
    // A later frame in the other channel mode is duplicated or mixed into this layout, so
    // every frame fills exactly one frame of the format the device was opened with.
    const long channelFlag = channels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO;
    const long addFlags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_NO_RESYNC
        | MPG123_IGNORE_STREAMLENGTH | channelFlag;
    const long removeFlags = MPG123_GAPLESS | MPG123_AUTO_RESAMPLE;
    if (mpg123_param(handle.get(), MPG123_ADD_FLAGS, addFlags, 0) != MPG123_OK
        || mpg123_param(handle.get(), MPG123_REMOVE_FLAGS, removeFlags, 0) != MPG123_OK
        || mpg123_param(handle.get(), MPG123_DOWN_SAMPLE, 0, 0) != MPG123_OK
        || mpg123_param(handle.get(), MPG123_FORCE_RATE, 0, 0) != MPG123_OK
        || mpg123_format_none(handle.get()) != MPG123_OK
        || mpg123_format(handle.get(), header.sampleRate(), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                         MPG123_ENC_SIGNED_16) != MPG123_OK
        || mpg123_open_feed(handle.get()) != MPG123_OK)
        return decoderError(mpg123_strerror(handle.get()));

    m_handle = std::move(handle);
    m_header = header;
    m_format = Format{channels, header.sampleRate(), 16, header.samplesPerFrame()};
    return {};
}

Mp3Decoder::Decoded Mpg123Decoder::decodeFrame(std::span<const std::byte> window, std::span<std::byte> pcm)
{
    if (!m_handle)
        return {};
    const MpegHeader header = MpegHeader::parse(window);
    if (!header.isValid() || !sameStream(header, m_header))
        return {};
    const std::size_t length = header.frameLengthWithPadding();
    if (length > window.size())
        return {};

    if (mpg123_feed(m_handle.get(), reinterpret_cast<const unsigned char*>(window.data()), length) != MPG123_OK)
        return {};

    // A few rounds at most: a format notice or an empty answer comes before the frame's audio.
    for (int round = 0; round < 4; ++round) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(m_handle.get(), &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_NEED_MORE) {
            // The frame was taken in without audio (the encoder's info frame).
            long fill = 0;
            double ignored = 0;
            if (mpg123_getstate(m_handle.get(), MPG123_BUFFERFILL, &fill, &ignored) != MPG123_OK || fill != 0)
                return {};
            return Decoded{length, 0};
        }
        if (result != MPG123_OK)
            return {};
        if (bytes == 0)
            continue;
        const std::size_t copied = std::min(bytes, pcm.size());
        std::memcpy(pcm.data(), audio, copied);
        std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(copied), pcm.end(), std::byte{0});
        return Decoded{length, pcm.size()};
    }
    return {};
}

} // namespace tunaro
