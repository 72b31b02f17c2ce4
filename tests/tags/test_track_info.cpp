#include "tags/TagText.h"
#include "tags/TrackInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace tunaro {
namespace {

std::string fixture(const std::string& name) { return std::string(TUNARO_TAG_FIXTURES) + "/" + name; }

// The tone behind every tag is one second long; lame's info frame gives its length.
constexpr std::int64_t kToneUs = 1'000'000;
constexpr std::int64_t kToleranceUs = 60'000;

TEST(TrackInfo, NamesFromEveryTagKind)
{
    const struct {
        const char* file;
        const char* title;
        const char* artist;
        const char* album;
    } cases[] = {
        {"v23-utf16.mp3", "月亮代表我的心", "邓丽君", "Greatest"},
        // UTF-8 frames are never read as GB18030, even where their Latin letters would be.
        {"v24-utf8.mp3", "夜曲", "周杰伦", "Þórr Ölmo"},
        {"v23-gbk-as-latin1.mp3", "后来", "刘若英", "我等你 (2000)"},
        {"v1-gbk.mp3", "童话", "光良", "第一次"},
        // Invalid as GB18030 (é at the end, à before a space), or valid only with ASCII second
        // bytes (ö t, ü e): Latin-1 either way.
        {"v23-latin1.mp3", "Café", "Mötley Crüe", "Élodie à Noël"},
        {"v22.mp3", "Old Format", "王菲", "Two Two"},
        {"v23-and-v1.mp3", "Front Title", "Back Artist", "Back Album"},
        {"plain-tone.mp3", "plain-tone", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TrackInfo info = readTrackInfo(fixture(c.file));
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.artist, c.artist);
        EXPECT_EQ(info.album, c.album);
        ASSERT_TRUE(info.lengthUs.has_value());
        EXPECT_NEAR(double(*info.lengthUs), double(kToneUs), double(kToleranceUs));
    }
}

// Paths that hold no audio: the title comes from what tag there is, else from the name, and no
// path makes the reader wait.
TEST(TrackInfo, PathsWithoutAudio)
{
    const std::string dir = ::testing::TempDir() + "/track-info-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/album.d");
    const std::string fifo = dir + "/pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A tag header that claims 127 MB, a title frame, and a sparse file of that size: a tag that
    // large is not read (it would cost seconds and as much memory).
    const std::string huge = dir + "/huge-tag.mp3";
    {
        static const char head[] = "ID3\x03\x00\x00\x3F\x7F\x7F\x7F"
                                   "TIT2\x00\x00\x00\x05\x00\x00\x00Huge";
        std::FILE* out = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(head, 1, sizeof head - 1, out), sizeof head - 1);
        std::fclose(out);
        std::filesystem::resize_file(huge, 128u << 20);
    }

    const struct {
        std::string path;
        const char* title;
    } cases[] = {
        {fixture("empty.mp3"), "empty"},
        // The frames that are there before the file ends are read.
        {fixture("truncated-tag.mp3"), "Cut"},
        {dir + "/missing.mp3", "missing"},
        {dir + "/album.d", "album"},
        // A FIFO with no writer: opening it for reading would wait for one.
        {fifo, "pipe"},
        {"/dev/zero", "zero"},
        {dir + "/archive.tar.mp3", "archive.tar"},
        {huge, "huge-tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto pending = std::async(std::launch::async, [&] { return readTrackInfo(c.path); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still reading";
        const TrackInfo info = pending.get();
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.artist, "");
        EXPECT_EQ(info.album, "");
        EXPECT_FALSE(info.lengthUs.has_value());
    }
    std::filesystem::remove_all(dir);
}

TEST(TagText, Latin1OrGb18030)
{
    const struct {
        const char* bytes;
        const char* utf8;
    } cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"\xC4\xE3\xBA\xC3", "你好"},
        {"Track 01 \xBA\xF3\xC0\xB4", "Track 01 后来"},
        {"Caf\xE9", "Café"},
        {"M\xF6tley Cr\xFC" "e", "Mötley Crüe"},
        // Valid in both, with a high second byte: read as GB18030, as the rule says.
        {"\xDE\xF3rr", "摅rr"},
        // GB18030's user-defined area and a four-byte C1 control: Latin-1.
        {"\xAA\xA1", "ª¡"},
        {"\x81\x30\x81\x30\xC4\xE3", "00Äã"},
        // Bytes that are no GB18030 at all (0x80, 0xFF) beside a valid pair.
        {"\x80\xC4\xE3", "Äã"},
        {"\xC4\xE3\xFF", "Äãÿ"},
        {"  padded \xC4\xE3  ", "padded 你"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(TagText::fromLatin1OrGb18030(c.bytes), c.utf8);
    }
}

TEST(TagText, CleanUtf8)
{
    const struct {
        std::string text;
        std::string clean;
    } cases[] = {
        {"夜曲", "夜曲"},
        {" tab\there \n", "tabhere"},
        {std::string("nul\0inside", 10), "nulinside"},
        // A lone continuation byte, a cut-off sequence, an overlong slash, a surrogate.
        {"a\x80z", "a\xEF\xBF\xBDz"},
        {"a\xE5\xA4", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TagText::cleanUtf8(c.text), c.clean);
    }
}

} // namespace
} // namespace tunaro
