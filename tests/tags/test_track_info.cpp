#include "charset/CharsetDetector.h"
#include "charset/CharsetGuess.h"
#include "tags/RawTextFrame.h"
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
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tunaro {
namespace {

// bytes converted by iconv, as a tagging tool converts them; empty when they are not in from.
std::string converted(const std::string& bytes, const char* to, const char* from)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in = bytes;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool whole = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != std::size_t(-1);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return whole ? out : std::string();
}

// text (UTF-8) in the encoding a tagging tool would have written it in.
std::string toEncoding(const std::string& text, const char* encoding) { return converted(text, encoding, "UTF-8"); }
std::string fromEncoding(const std::string& bytes, const char* encoding) { return converted(bytes, "UTF-8", encoding); }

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
        {"v24-utf16be.mp3", "千と千尋の神隠し", "久石譲", ""},
        // UTF-8 frames are never read as GB18030, even where their Latin letters would be.
        {"v24-utf8.mp3", "夜曲", "周杰伦", "Þórr Ölmo"},
        // UTF-16 without a byte-order mark, either way round, in all three versions.
        {"v24-utf16-nomark.mp3", "月亮代表我的心", "Teresa Teng 邓丽君", ""},
        {"v23-utf16be-nomark.mp3", "Kiss the Rain", "이루마", ""},
        {"v22-utf16-nomark.mp3", "Seasons", "Old", ""},
        // Frames marked ISO-8859-1 that hold the tagger's own encoding.
        {"v23-gbk-as-latin1.mp3", "后来", "刘若英", "我等你 (2000)"},
        {"v23-gbk-extension.mp3", "爱很简单", "陶喆", ""},
        {"v23-gbk-two.mp3", "红豆", "王菲", ""},
        {"v23-big5-as-latin1.mp3", "月亮代表我的心", "鄧麗君", "Greatest"},
        {"v23-big5-short.mp3", "晴天", "周杰倫", "葉惠美"},
        {"v23-utf8-as-latin1.mp3", "Halo", "Beyoncé", "I Am… Sasha Fierce"},
        {"v23-euckr-as-latin1.mp3", "좋은 날", "아이유", "Real"},
        {"v23-cp1251-as-latin1.mp3", "Группа крови", "Кино", "Группа крови"},
        {"v24-sjis-as-latin1.mp3", "ファーストラブ", "宇多田ヒカル", ""},
        {"v23-sjis-halfwidth.mp3", "ﾗﾌﾞ･ｽﾄｰﾘｰは突然に", "小田和正", ""},
        // Latin-1 proper, and Windows-1252's quotes and dashes. Invalid as GB18030 (é at the
        // end, à before a space), or valid only with ASCII second bytes (ö t, ü e).
        {"v23-latin1.mp3", "Café", "Mötley Crüe", "Élodie à Noël"},
        {"v23-latin1-accents.mp3", "Sjáðu", "Æði", "Þór"},
        {"v23-cp1252-quotes.mp3", "“Heroes”", "David Bowie", "Best of – 1969"},
        {"v22.mp3", "Old Format", "王菲", "Two Two"},
        // ID3v1, in the encodings of its writers.
        {"v1-gbk.mp3", "童话", "光良", "第一次"},
        {"v1-gbk-two.mp3", "后来", "", ""},
        {"v1-big5.mp3", "晴天", "周杰倫", ""},
        {"v1-sjis.mp3", "Automatic", "宇多田ヒカル", "First Love"},
        {"v1-cp1251.mp3", "Кукла колдуна", "Король и Шут", "Акустический альбом"},
        {"v1-latin1.mp3", "Canção", "Corações", "Þór"},
        // Names missing from one tag come from the next: ID3v2, then ID3v1, then APE.
        {"v23-and-v1.mp3", "Front Title", "Back Artist", "Back Album"},
        {"ape-only.mp3", "七里香", "周杰倫", "七里香"},
        {"v23-and-ape.mp3", "Hallelujah", "Jeff Buckley", "Grace"},
        {"plain-tone.mp3", "", "", ""},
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

// Paths that hold no audio: the title comes from what tag there is, else is empty (the name is
// the desktop's to show), and no path makes the reader wait.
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
        {fixture("empty.mp3"), ""},
        // The frames that are there before the file ends are read.
        {fixture("truncated-tag.mp3"), "Cut"},
        {dir + "/missing.mp3", ""},
        {dir + "/album.d", ""},
        // A FIFO with no writer: opening it for reading would wait for one.
        {fifo, ""},
        {"/dev/zero", ""},
        {huge, ""},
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

// text (in encoding) converted to UTF-8 and cleaned as a field is; the bytes as ISO-8859-1
// where iconv does not know the encoding or the text is not in it.
std::string shownAs(const std::string& text, const std::string& encoding)
{
    const std::string utf8 = fromEncoding(text, encoding.empty() ? "ISO-8859-1" : encoding.c_str());
    return TagText::cleanUtf8(utf8.empty() && !text.empty() ? fromEncoding(text, "ISO-8859-1") : utf8);
}

// Bytes of one tag's fields marked ISO-8859-1, given here as UTF-8 text and the encoding the
// writing tool used. Each case is also read by the detector alone (its answer for all of the
// tag's text, every field converted from it), and both scores are printed at the end.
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
        {"ISO-8859-1", {"Björk", "Jóga"}, Latin1, {}},
        // Windows-1252's quotes, dashes and ellipsis, which ISO-8859-1 has as controls.
        {"CP1252", {"“Heroes”", "Best of – 1969"}, Latin1, {}},
        {"CP1252", {"Don’t Stop Me Now", "Jazz…"}, Latin1, {}},
        // UTF-8 written into a frame marked ISO-8859-1, Latin and Chinese.
        {"UTF-8", {"Beyoncé", "Halo"}, Utf8, {}},
        {"UTF-8", {"Sigur Rós"}, Utf8, {}},
        {"UTF-8", {"月亮代表我的心", "邓丽君"}, Utf8, {}},
        // Chinese from GBK tools: too short for the detector, and long enough for it; two
        // characters are never Korean.
        {"GBK", {"王菲 红豆"}, Gb18030, {}},
        {"GBK", {"周杰伦"}, Gb18030, {}},
        {"GBK", {"邓丽君"}, Gb18030, {}},
        {"GBK", {"红豆"}, Gb18030, {}},
        {"GBK", {"后来"}, Gb18030, {}},
        {"GBK", {"王菲"}, Gb18030, {}},
        {"GBK", {"陶喆"}, Gb18030, {}},
        {"GBK", {"红豆", "王菲", "唱游"}, Gb18030, {}},
        {"GBK", {"K歌之王", "陈奕迅"}, Gb18030, {}},
        {"GBK", {"Track 01 后来", "刘若英", "我等你 (2000)"}, Gb18030, {}},
        {"GBK", {"夜曲", "周杰伦", "十一月的萧邦"}, Gb18030, {}},
        {"GB18030", {"刘䶮", "南汉"}, Gb18030, {}},
        // Big5: short titles hold characters GBK has no such place for (user-defined rows,
        // kana, its extensions).
        {"CP950", {"月亮代表我的心", "鄧麗君"}, Big5, {}},
        {"CP950", {"後來", "劉若英", "我等你"}, Big5, {}},
        {"CP950", {"周杰倫"}, Big5, {}},
        {"CP950", {"周杰倫 晴天"}, Big5, {}},
        {"CP950", {"晴天"}, Big5, {}},
        // Japanese, with kana and kanji, and in half-width katakana.
        {"CP932", {"ファーストラブ", "宇多田ヒカル"}, ShiftJis, {}},
        {"CP932", {"宇多田ヒカル"}, ShiftJis, {}},
        {"CP932", {"ﾗﾌﾞ･ｽﾄｰﾘｰは突然に", "小田和正"}, ShiftJis, {}},
        {"CP932", {"ｽﾋﾟｯﾂ"}, ShiftJis, {}},
        {"EUC-JP", {"ファーストラブ", "宇多田ヒカル"}, EucJp, {}},
        // Korean, and Cyrillic from Windows.
        {"CP949", {"아이유 좋은 날"}, EucKr, {}},
        {"CP949", {"좋은 날", "아이유"}, EucKr, {}},
        {"CP949", {"강남스타일", "싸이"}, EucKr, {}},
        {"CP1251", {"Кино"}, Cp1251, {}},
        {"CP1251", {"Король и Шут", "Кукла колдуна"}, Cp1251, {}},
        // One tool, one encoding: a Latin word elsewhere in the tag keeps the Chinese-looking
        // field Latin-1 too.
        {"", {"\xC4\xE3\xBA\xC3", "Caf\xE9"}, Latin1, {"ÄãºÃ", "Café"}},
        // User-defined in every encoding, a four-byte C1 control, bytes that are no GB18030.
        {"", {"\xFE\xFE"}, Latin1, {"þþ"}},
        {"", {"\x81\x30\x81\x30\xC4\xE3"}, Latin1, {"00Äã"}},
        {"", {"\x80\xC4\xE3"}, Latin1, {"€Äã"}},
        {"", {"  padded \xC4\xE3  ", "Plain ASCII"}, Gb18030, {"padded 你", "Plain ASCII"}},
    };
    int readerRight = 0;
    int detectorRight = 0;
    int measured = 0;
    for (const auto& c : cases) {
        std::vector<std::string> bytes;
        std::string all;
        for (const std::string& field : c.fields) {
            bytes.push_back(*c.encoding ? toEncoding(field, c.encoding) : field);
            all += bytes.back() + '\n';
        }
        const std::string detected = detectCharset(all);
        SCOPED_TRACE(::testing::Message() << c.fields[0] << " (" << c.encoding << "), the detector said '"
                                        << detected << "'");
        const LegacyCharset charset = legacyCharsetOf(bytes);
        EXPECT_EQ(charset, c.charset);
        const std::vector<std::string>& shown = c.shown.empty() ? c.fields : c.shown;
        bool readerOk = true;
        bool detectorOk = true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::string read = TagText::fromLegacy(bytes[i], charset);
            EXPECT_EQ(read, shown[i]);
            readerOk = readerOk && read == shown[i];
            detectorOk = detectorOk && shownAs(bytes[i], detected) == shown[i];
        }
        if (*c.encoding) {
            ++measured;
            readerRight += readerOk;
            detectorRight += detectorOk;
        }
    }
    std::cout << "Tags written by tools, read right: this reader " << readerRight << "/" << measured
              << ", the detector alone " << detectorRight << "/" << measured << "\n";
}

// A text frame's bytes found in a whole tag, and refused where they are not the text as written.
TEST(RawTextFrame, FoundOrRefused)
{
    using namespace std::string_literals;
    const std::string title = "TIT2\0\0\0\x03\0\0\x01" "A\0"s;
    const std::string artist = "TPE1\0\0\0\x03\0\0\x01" "B\0"s;
    const auto tag = [](char version, char flags, const std::string& frames) {
        return "ID3"s + version + '\0' + flags + "\0\0\0\x7F"s + frames;
    };
    const struct {
        const char* what;
        std::string tag;
        const char* id;
        std::optional<std::string> body;
    } cases[] = {
        {"2.3, the second frame", tag(3, 0, title + artist), "TPE1", "\x01"s "B\0"s},
        {"2.4, after an extended header", tag(4, 0x40, "\0\0\0\x06\x01\0"s + title), "TIT2", "\x01"s "A\0"s},
        {"2.3, after an extended header", tag(3, 0x40, "\0\0\0\x06\0\0\0\0\0\0"s + title), "TIT2", "\x01"s "A\0"s},
        {"2.2", tag(2, 0, "TT2\0\0\x02\x01Z"s), "TT2", "\x01Z"s},
        {"not there", tag(3, 0, title), "TALB", std::nullopt},
        {"past the padding", tag(3, 0, title + "\0\0\0\0"s + artist), "TPE1", std::nullopt},
        {"an unsynchronised tag", tag(3, 0x80, title), "TIT2", std::nullopt},
        {"a compressed 2.3 frame", tag(3, 0, "TIT2\0\0\0\x03\0\x80\x01" "A\0"s), "TIT2", std::nullopt},
        {"a 2.4 frame with its data length", tag(4, 0, "TIT2\0\0\0\x03\0\x01\x01" "A\0"s), "TIT2", std::nullopt},
        {"a frame past the tag's end", tag(3, 0, "TIT2\0\0\x01\0\0\0\x01" "A\0"s), "TIT2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string_view> body = rawTextFrame(c.tag, c.id);
        EXPECT_EQ(body ? std::optional<std::string>(*body) : std::nullopt, c.body);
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
