/*
 * Reads and writes the 16-bit PCM WAV files that hold captures. read takes the whole file into
 * memory, checks the RIFF/WAVE header and walks the chunks after it. It takes the channel count
 * and rate from "fmt " and copies the "data" body as samples. write emits a fixed 44-byte header
 * followed by the samples. All header numbers are little-endian and are built or parsed byte by
 * byte by the helpers.
 */
#include "testing/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tunaro {

namespace {

std::uint32_t le32(const char* p)
{
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8
        | std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

int le16(const char* p)
{
    return std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8;
}

void putLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

} // namespace

std::optional<WavFile> WavFile::read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes and so fails the size check below.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavFile wav;
    std::size_t pos = 12;
    // Each chunk is an 8-byte header (a four-letter id and a little-endian size) followed by its
    // body; the loop stops once a full header no longer fits.
    while (pos + 8 <= bytes.size()) {
        const char* chunk = bytes.data() + pos;
        std::size_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        // In "fmt " the channel count is at offset 2, the rate at 4 and the bits per sample at 14;
        // a chunk shorter than 16 bytes is skipped as unknown.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            wav.channels = le16(bytes.data() + body + 2);
            wav.sampleRate = int(le32(bytes.data() + body + 4));
            if (le16(bytes.data() + body + 14) != 16)
                return std::nullopt;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const std::size_t available = bytes.size() - body;
            // For example, a 1000-byte file whose body starts at 44 with size 0 takes 956 bytes,
            // which is 478 samples; an odd trailing byte is dropped by the halving.
            if (size == 0 || size == 0xFFFFFFFFu || size > available)
                size = available;
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
            // "fmt " must come before "data", otherwise channels and rate are still 0 and the read
            // fails.
            if (wav.channels <= 0 || wav.sampleRate <= 0)
                return std::nullopt;
            return wav;
        }
        // Chunk bodies are padded to even length: a chunk of size 5 at 12 moves pos to 12 + 8 + 5
        // + 1 = 26.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

bool WavFile::write(const std::filesystem::path& path) const
{
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    const std::uint32_t blockAlign = std::uint32_t(channels) * 2;
    std::string header = "RIFF";
    // The RIFF size counts everything after its own eight bytes: the 36 header bytes that remain
    // plus the data.
    putLe(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLe(header, 16, 4);
    putLe(header, 1, 2); // PCM
    putLe(header, std::uint32_t(channels), 2);
    putLe(header, std::uint32_t(sampleRate), 4);
    // Byte rate is rate times bytes per frame: 44100 × 4 = 176400 for stereo.
    putLe(header, std::uint32_t(sampleRate) * blockAlign, 4);
    putLe(header, blockAlign, 2);
    putLe(header, 16, 2);
    header += "data";
    putLe(header, dataBytes, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
    // Becomes false if the open or either write failed.
    return bool(out);
}

} // namespace tunaro
