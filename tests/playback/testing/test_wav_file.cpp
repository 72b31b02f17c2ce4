// WavFile reads what the sink recorders leave: its own files, and captures whose recorder was
// ended by a signal before it wrote the data size.

#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tunaro {
namespace {

std::filesystem::path tempPath(const char* name)
{
    return std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name);
}

std::vector<char> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const std::filesystem::path& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

WavFile tone()
{
    WavFile wav{2, 44100, {}};
    for (int i = 0; i < 1000; ++i)
        wav.samples.push_back(std::int16_t(i * 37 - 16000));
    return wav;
}

TEST(WavFile, WhatIsWrittenIsReadBack)
{
    const auto path = tempPath("round.wav");
    ASSERT_TRUE(tone().write(path));
    const auto read = WavFile::read(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->channels, 2);
    EXPECT_EQ(read->sampleRate, 44100);
    EXPECT_EQ(read->frames(), 500u);
    EXPECT_EQ(read->samples, tone().samples);
    std::filesystem::remove(path);
}

// The data size at byte 40 of a 44-byte header, as a recorder ended early leaves it: whatever
// it says, the samples the file holds are read.
TEST(WavFile, AStaleDataSizeTakesWhatTheFileHolds)
{
    const auto path = tempPath("stale.wav");
    ASSERT_TRUE(tone().write(path));
    const std::vector<char> good = bytesOf(path);
    for (const std::uint32_t size : {0u, 0xFFFFFFFFu, 1u << 30}) {
        SCOPED_TRACE(size);
        std::vector<char> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[std::size_t(40 + i)] = char((size >> (8 * i)) & 0xff);
        put(path, bytes);
        const auto read = WavFile::read(path);
        EXPECT_TRUE(read && read->samples == tone().samples);
    }
    std::filesystem::remove(path);
}

TEST(WavFile, RefusesWhatIsNot16BitPcmWav)
{
    const auto path = tempPath("bad.wav");
    ASSERT_TRUE(tone().write(path));
    const std::vector<char> good = bytesOf(path);
    const struct {
        const char* name;
        std::size_t at;
        char value;
    } cases[] = {{"not RIFF", 0, 'X'}, {"not WAVE", 8, 'X'}, {"8 bits a sample", 34, 8}, {"no channels", 22, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes = good;
        bytes[c.at] = c.value;
        put(path, bytes);
        EXPECT_FALSE(WavFile::read(path).has_value());
    }
    put(path, std::vector<char>(good.begin(), good.begin() + 36)); // cut before the data
    EXPECT_FALSE(WavFile::read(path).has_value()) << "no data chunk";
    EXPECT_FALSE(WavFile::read(tempPath("missing.wav")).has_value());
    std::filesystem::remove(path);
}

} // namespace
} // namespace tunaro
