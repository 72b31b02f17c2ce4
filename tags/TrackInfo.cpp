#include "tags/TrackInfo.h"

#include "common/RegularFile.h"
#include "mpeg/LeadingTag.h"
#include "mpeg/Mpg123Library.h"
#include "tags/TagText.h"

#include <unistd.h>

#include <mpg123.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <filesystem>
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
};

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
    std::string joined;
    for (const TagLib::String& value : frame->fieldList()) {
        std::string text = frame->textEncoding() == TagLib::String::Latin1
            ? TagText::fromLegacy(value.to8Bit(false), legacy)
            : TagText::cleanUtf8(value.to8Bit(true));
        if (text.empty())
            continue;
        if (!joined.empty())
            joined += " / ";
        joined += text;
    }
    return joined;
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
    if (head.startsWith("ID3") && tagEnd <= kMaxTagLength) {
        const TagLib::ID3v2::Tag v2(&file, 0);
        const LegacyCharset legacy = TagText::legacyCharsetOf(legacyTexts(v2));
        fields.title = fieldText(v2, "TIT2", legacy);
        fields.artist = fieldText(v2, "TPE1", legacy);
        fields.album = fieldText(v2, "TALB", legacy);
    }
    constexpr std::uint64_t kV1Length = 128;
    if (fileSize >= kV1Length && (fields.title.empty() || fields.artist.empty() || fields.album.empty())) {
        file.seek(static_cast<long>(fileSize - kV1Length));
        if (file.readBlock(3) == "TAG") {
            const TagLib::ID3v1::Tag v1(&file, static_cast<long>(fileSize - kV1Length));
            // ID3v1 fields are ISO-8859-1 by definition; to8Bit(false) gives the bytes back as stored.
            const std::vector<std::string> texts{v1.title().to8Bit(false), v1.artist().to8Bit(false),
                                                 v1.album().to8Bit(false)};
            const LegacyCharset legacy = TagText::legacyCharsetOf(texts);
            std::string* targets[] = {&fields.title, &fields.artist, &fields.album};
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (targets[i]->empty())
                    *targets[i] = TagText::fromLegacy(texts[i], legacy);
        }
    }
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

std::string nameWithoutExtension(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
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
    if (info.title.empty())
        info.title = nameWithoutExtension(path);
    return info;
}

} // namespace tunaro
