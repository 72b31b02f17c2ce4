#include "tags/CharsetDetector.h"
#include "tags/TagText.h"
#include "tags/TrackInfo.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

// text (UTF-8) in the encoding a tagging tool would have written it in.
std::string toEncoding(const std::string& text, const char* encoding)
{
    const iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in = text;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != std::size_t(-1);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return converted ? out : std::string();
}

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
        {"v23-latin1-accents.mp3", "Sjáðu", "Æði", "Þór"},
        {"v1-latin1.mp3", "Canção", "Corações", "Þór"},
        {"v23-big5-as-latin1.mp3", "月亮代表我的心", "鄧麗君", "Greatest"},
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
        EXPECT_TRUE(info.lengthUs.has_value());
        if (info.lengthUs) {
            EXPECT_NEAR(double(*info.lengthUs), double(kToneUs), double(kToleranceUs));
        }
    }
}

// The read on a thread of its own, or nothing if it has not returned within bound. A read that
// never returns is left behind with its own copy of the path, so that the cases after it still
// run and report; it ends with the test program.
std::optional<TrackInfo> readWithin(const std::string& path, std::chrono::seconds bound)
{
    auto done = std::make_shared<std::promise<TrackInfo>>();
    std::future<TrackInfo> read = done->get_future();
    std::thread([path, done] { done->set_value(readTrackInfo(path)); }).detach();
    if (read.wait_for(bound) != std::future_status::ready)
        return std::nullopt;
    return read.get();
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
        const std::optional<TrackInfo> read = readWithin(c.path, std::chrono::seconds(10));
        if (!read) {
            ADD_FAILURE() << "still reading";
            continue;
        }
        const TrackInfo& info = *read;
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.artist, "");
        EXPECT_EQ(info.album, "");
        EXPECT_FALSE(info.lengthUs.has_value());
    }
    std::filesystem::remove_all(dir);
}

// Bytes of one tag's fields marked ISO-8859-1, given here as UTF-8 text and the encoding the
// writing tool used; what the decision gives and what the detector said are in the trace.
TEST(TagText, LegacyFieldsOfOneTag)
{
    using enum LegacyCharset;
    const struct {
        const char* encoding; // what the tool wrote in; "" for bytes given as they are
        std::vector<std::string> fields;
        LegacyCharset charset;
        std::vector<std::string> shown; // empty: the fields as given
    } cases[] = {
        // Accented letters inside Latin words, alone and as a whole tag.
        {"ISO-8859-1", {"Þór"}, Latin1, {}},
        {"ISO-8859-1", {"Canção"}, Latin1, {}},
        {"ISO-8859-1", {"Corações"}, Latin1, {}},
        {"ISO-8859-1", {"Sjáðu"}, Latin1, {}},
        {"ISO-8859-1", {"Æði"}, Latin1, {}},
        {"ISO-8859-1", {"Mötley Crüe", "Café", "Élodie à Noël"}, Latin1, {}},
        {"ISO-8859-1", {"Ágætis byrjun", "Sigur Rós", "Svefn-g-englar"}, Latin1, {}},
        // Chinese from GBK tools: too short for the detector, and long enough for it.
        {"GBK", {"王菲 红豆"}, Gb18030, {}},
        {"GBK", {"周杰伦"}, Gb18030, {}},
        {"GBK", {"邓丽君"}, Gb18030, {}},
        {"GBK", {"红豆", "王菲", "唱游"}, Gb18030, {}},
        {"GBK", {"K歌之王", "陈奕迅"}, Gb18030, {}},
        {"GBK", {"Track 01 后来", "刘若英", "我等你 (2000)"}, Gb18030, {}},
        {"GBK", {"夜曲", "周杰伦", "十一月的萧邦"}, Gb18030, {}},
        // Big5 once the detector has enough; a short Big5 title cannot be told from GBK and
        // stays ISO-8859-1, as ID3 defines it.
        {"CP950", {"月亮代表我的心", "鄧麗君"}, Big5, {}},
        {"CP950", {"後來", "劉若英", "我等你"}, Big5, {}},
        {"CP950", {"周杰倫"}, Latin1, {"©PªN\u00AD\u00DB"}},
        {"CP932", {"ファーストラブ", "宇多田ヒカル"}, ShiftJis, {}},
        // UTF-8 written into a frame marked ISO-8859-1.
        {"UTF-8", {"月亮代表我的心", "邓丽君"}, Utf8, {}},
        // One tool, one encoding: a Latin word elsewhere in the tag keeps the Chinese-looking
        // field Latin-1 too.
        {"", {"\xC4\xE3\xBA\xC3", "Caf\xE9"}, Latin1, {"ÄãºÃ", "Café"}},
        // GB18030's user-defined area, a four-byte C1 control, bytes that are no GB18030.
        {"", {"\xAA\xA1"}, Latin1, {"ª¡"}},
        {"", {"\x81\x30\x81\x30\xC4\xE3"}, Latin1, {"00Äã"}},
        {"", {"\x80\xC4\xE3"}, Latin1, {"Äã"}},
        {"", {"  padded \xC4\xE3  ", "Plain ASCII"}, Gb18030, {"padded 你", "Plain ASCII"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> bytes;
        std::string all;
        for (const std::string& field : c.fields) {
            bytes.push_back(*c.encoding ? toEncoding(field, c.encoding) : field);
            all += bytes.back() + '\n';
        }
        SCOPED_TRACE(::testing::Message() << c.fields[0] << " (" << c.encoding << "), the detector said '"
                                        << detectCharset(all) << "'");
        const LegacyCharset charset = TagText::legacyCharsetOf(bytes);
        EXPECT_EQ(charset, c.charset);
        const std::vector<std::string>& shown = c.shown.empty() ? c.fields : c.shown;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(TagText::fromLegacy(bytes[i], charset), shown[i]);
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
