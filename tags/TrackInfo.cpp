#include "tags/TrackInfo.h"

#include "charset/CharsetGuess.h"
#include "common/RegularFile.h"
#include "mpeg/LeadingTag.h"
#include "mpeg/Mpg123Library.h"
#include "tags/RawTextFrame.h"
#include "tags/TagText.h"

#include <unistd.h>

#include <mpg123.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <memory>
#include <span>
#include <vector>

namespace tunaro {

namespace {

// The pipeline reads an ID3v2 tag only where it begins the file, so only there is one looked
// for: TagLib's MPEG::File would also search the whole of a file that has neither a tag nor a
// frame at its start. This gives TagLib's tag readers the stream and nothing else.
class TagFile final : public TagLib::File {
public:
    explicit TagFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// TagLib reads a whole tag into memory before it looks at a frame. Cover pictures make tags of a
// few megabytes; a header that claims hundreds (up to 256 MB) would cost seconds and as much
// memory, and such a tag's names are not looked for.
constexpr std::uint64_t kMaxTagLength = 64 * 1024 * 1024;

struct Fields {
    std::string title, artist, album;
    bool complete() const { return !title.empty() && !artist.empty() && !album.empty(); }
};

// The frames a player shows, in the order of the names of Fields.
struct Wanted {
    std::string Fields::*field;
    const char* frameId;
    const char* v22FrameId; // ID3v2.2's name, which TagLib reads as frameId
};
constexpr Wanted kWanted[] = {
    {&Fields::title, "TIT2", "TT2"}, {&Fields::artist, "TPE1", "TP1"}, {&Fields::album, "TALB", "TAL"}};

std::string joinValues(const std::vector<std::string>& values)
{
    std::string joined;
    for (const std::string& value : values) {
        if (value.empty())
            continue;
        if (!joined.empty())
            joined += " / ";
        joined += value;
    }
    return joined;
}

const TagLib::ID3v2::TextIdentificationFrame* textFrame(const TagLib::ID3v2::Frame* frame)
{
    return dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
}

// The bytes of every text frame marked ISO-8859-1: the text the tag's encoding is decided on.
std::vector<std::string> legacyTexts(const TagLib::ID3v2::Tag& tag)
{
    std::vector<std::string> texts;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList())
        if (const auto* text = textFrame(frame); text && text->textEncoding() == TagLib::String::Latin1)
            for (const TagLib::String& value : text->fieldList())
                texts.push_back(value.to8Bit(false));
    return texts;
}

std::string fieldText(const TagLib::ID3v2::Tag& tag, const char* frameId, LegacyCharset legacy)
{
    const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
    const auto found = frames.find(frameId);
    if (found == frames.end() || found->second.isEmpty())
        return {};
    const auto* frame = textFrame(found->second.front());
    if (!frame)
        return {};
    // Several values (ID3v2.4 separates them with NUL) are shown side by side.
    std::vector<std::string> values;
    const bool markedLatin1 = frame->textEncoding() == TagLib::String::Latin1;
    for (const TagLib::String& value : frame->fieldList())
        values.push_back(markedLatin1 ? TagText::fromLegacy(value.to8Bit(false), legacy)
                                      : TagText::cleanUtf8(value.to8Bit(true)));
    return joinValues(values);
}

// TagLib reads UTF-16 text without a byte-order mark as nothing at all.
bool isUtf16Frame(const TagLib::ID3v2::Tag& tag, const char* frameId)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameList(frameId);
    const auto* frame = frames.isEmpty() ? nullptr : textFrame(frames.front());
    return frame && frame->textEncoding() == TagLib::String::UTF16;
}

// The frame's text read from the tag's own bytes, for a UTF-16 frame without a byte-order mark.
std::string utf16WithoutMark(std::string_view tagBytes, const char* frameId)
{
    const std::optional<std::string_view> body = rawTextFrame(tagBytes, frameId);
    if (!body || body->size() < 3 || (*body)[0] != 1)
        return {};
    const std::string_view text = body->substr(1);
    const auto mark = text.substr(0, 2);
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF")
        return {}; // TagLib has read it; it holds nothing
    return joinValues(TagText::fromUtf16WithoutMark(text));
}

// The ID3v2 names, from a tag of tagEnd bytes at the start of the file.
void readId3v2(TagLib::File& file, std::uint64_t tagEnd, Fields& fields)
{
    const TagLib::ID3v2::Tag v2(&file, 0);
    const LegacyCharset legacy = legacyCharsetOf(legacyTexts(v2));
    std::optional<std::string> tagBytes; // read once, and only for such a frame
    for (const Wanted& wanted : kWanted) {
        std::string& field = fields.*wanted.field;
        field = fieldText(v2, wanted.frameId, legacy);
        if (field.empty() && isUtf16Frame(v2, wanted.frameId)) {
            if (!tagBytes) {
                file.seek(0);
                const TagLib::ByteVector bytes = file.readBlock(static_cast<unsigned long>(tagEnd));
                tagBytes.emplace(bytes.data(), bytes.size());
            }
            const bool v22 = tagBytes->size() > 3 && (*tagBytes)[3] == 2;
            field = utf16WithoutMark(*tagBytes, v22 ? wanted.v22FrameId : wanted.frameId);
        }
    }
}

// ID3v1 at the file's last 128 bytes; fills the names still empty. Whether there is one.
bool readId3v1(TagLib::File& file, std::uint64_t fileSize, Fields& fields)
{
    constexpr std::uint64_t kV1Length = 128;
    if (fileSize < kV1Length)
        return false;
    file.seek(static_cast<long>(fileSize - kV1Length));
    if (file.readBlock(3) != "TAG")
        return false;
    if (fields.complete())
        return true;
    const TagLib::ID3v1::Tag v1(&file, static_cast<long>(fileSize - kV1Length));
    // ID3v1 fields are ISO-8859-1 by definition; to8Bit(false) gives the bytes back as stored.
    const std::vector<std::string> texts{v1.title().to8Bit(false), v1.artist().to8Bit(false), v1.album().to8Bit(false)};
    const LegacyCharset legacy = legacyCharsetOf(texts);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (std::string& field = fields.*kWanted[i].field; field.empty())
            field = TagText::fromLegacy(texts[i], legacy);
    return true;
}

// An APE tag at the end of the file, before the ID3v1 tag if there is one; its text is UTF-8.
// Fills the names still empty.
void readApe(TagLib::File& file, std::uint64_t end, Fields& fields)
{
    constexpr std::uint64_t kFooterLength = 32;
    if (end < kFooterLength || fields.complete())
        return;
    const long footer = static_cast<long>(end - kFooterLength);
    file.seek(footer);
    if (file.readBlock(8) != "APETAGEX")
        return;
    const TagLib::APE::Tag ape(&file, footer);
    const TagLib::String values[] = {ape.title(), ape.artist(), ape.album()};
    for (std::size_t i = 0; i < std::size(values); ++i)
        if (std::string& field = fields.*kWanted[i].field; field.empty())
            field = TagText::cleanUtf8(values[i].to8Bit(true));
}

// TagLib's stream closes the descriptor once it has opened on it; until then fd does.
Fields readTags(UniqueFd fd, std::uint64_t fileSize)
{
    Fields fields;
    TagLib::FileStream stream(fd.get(), true);
    if (!stream.isOpen())
        return fields;
    fd.release();
    TagFile file(&stream);
    if (!file.isValid())
        return fields;

    const TagLib::ByteVector head = file.readBlock(LeadingTag::kHeaderLength);
    const std::uint64_t tagEnd = LeadingTag::audioOffset(
        std::as_bytes(std::span<const char>(head.data(), head.size())));
    if (head.startsWith("ID3") && tagEnd <= kMaxTagLength)
        readId3v2(file, tagEnd, fields);
    const bool hasV1 = readId3v1(file, fileSize, fields);
    readApe(file, fileSize - (hasV1 ? 128 : 0), fields);
    return fields;
}

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

// From the stream's info frame when it has one, otherwise estimated from the file's size and
// the first frame's bitrate; libmpg123 gives up on a stream that has no frame near its start.
std::optional<std::int64_t> lengthUs(int fd)
{
    initialiseMpg123();
    std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, nullptr));
    if (!handle || mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0) != MPG123_OK
        || mpg123_open_fd(handle.get(), fd) != MPG123_OK)
        return std::nullopt;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0)
        return std::nullopt;
    const off_t samples = mpg123_length(handle.get());
    if (samples <= 0)
        return std::nullopt;
    return static_cast<std::int64_t>(samples) * 1'000'000 / rate;
}

} // namespace

TrackInfo readTrackInfo(const std::string& path)
{
    TrackInfo info;
    OpenedFile file = openRegularFile(path);
    if (file.error == 0) {
        info.lengthUs = lengthUs(file.fd.get());
        if (::lseek(file.fd.get(), 0, SEEK_SET) == 0) {
            try {
                Fields fields = readTags(std::move(file.fd), file.size);
                info.title = std::move(fields.title);
                info.artist = std::move(fields.artist);
                info.album = std::move(fields.album);
            } catch (const std::exception&) {
                // Out of memory for a tag that claims a huge size: the file is shown by name.
            }
        }
    }
    return info;
}

} // namespace tunaro
