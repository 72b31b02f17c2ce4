#include "mpeg/FrameSearch.h"

#include "mpeg/ApeTag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tunaro {

namespace {

bool isSyncAt(std::span<const std::byte> bytes, std::size_t pos)
{
    return pos + 1 < bytes.size() && bytes[pos] == std::byte{0xFF}
        && (bytes[pos + 1] & std::byte{0xE0}) == std::byte{0xE0};
}

bool startsWith(std::span<const std::byte> bytes, const char* text)
{
    const std::size_t length = std::strlen(text);
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

// A header that may follow the first in one stream.
bool isFollowing(const MpegHeader& header, const MpegHeader& first)
{
    return header.isValid() && (header.layer() == 2 || header.layer() == 3)
        && header.frameLength() <= FrameSearch::kMaxFrameLength && header.matches(first);
}

// The first position from start where a header passes accept(), if any.
template <typename Accept>
std::optional<std::size_t> scanFor(std::span<const std::byte> bytes, std::size_t start, Accept accept)
{
    for (std::size_t pos = start; pos + 4 <= bytes.size(); ++pos) {
        if (bytes[pos] == std::byte{0xFF} && accept(MpegHeader::parse(bytes.subspan(pos))))
            return pos;
    }
    return std::nullopt;
}

// Drops length bytes, or everything left when the stream ends first. False when stopped.
bool dropLength(ByteSource& source, std::uint64_t length)
{
    while (length > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, ByteSource::kMaxWindow));
        const auto window = source.window(want);
        if (!window)
            return false;
        source.drop(window->size());
        if (window->size() < want)
            return true;
        length -= want;
    }
    return true;
}

} // namespace

std::optional<FrameSearch::Result> FrameSearch::findThreeHeaders(std::span<const std::byte> window)
{
    const auto firstPos = scanFor(window, 0, [](const MpegHeader& h) { return h.isValid(); });
    if (!firstPos)
        return std::nullopt;
    const MpegHeader first = MpegHeader::parse(window.subspan(*firstPos));

    // Each further header sits exactly where the frame before it ends: audio data is full of
    // sync-like bytes, and letting the next header float would take them for a stream.
    MpegHeader header = first;
    std::size_t pos = *firstPos;
    for (int found = 1; found < 3; ++found) {
        pos += header.frameLengthWithPadding();
        // A tag between two frames is passed over by its size, as the decoder will pass it.
        if (pos < window.size()) {
            if (const auto tag = ApeTag::parse(window.subspan(pos)); tag && tag->isHeader)
                pos += ApeTag::kFieldLength + tag->size;
        }
        if (pos + 4 > window.size())
            return std::nullopt;
        const MpegHeader next = MpegHeader::parse(window.subspan(pos));
        if (!isFollowing(next, first))
            return std::nullopt;
        header = next;
    }
    return Result{Outcome::Found, header, header.frameLength()};
}

std::optional<FrameSearch::Result> FrameSearch::findChainToEnd(std::span<const std::byte> bytes)
{
    for (std::size_t start = 0; start + 4 <= bytes.size(); ++start) {
        if (bytes[start] != std::byte{0xFF})
            continue;
        const MpegHeader first = MpegHeader::parse(bytes.subspan(start));
        if (!isFollowing(first, first))
            continue;
        MpegHeader header = first;
        std::size_t pos = start;
        while (true) {
            const std::size_t end = pos + header.frameLengthWithPadding();
            if (end == bytes.size() || (end < bytes.size() && startsTrailingTag(bytes.subspan(end), true)))
                return Result{Outcome::Found, header, header.frameLength()};
            const MpegHeader next = MpegHeader::parse(bytes.subspan(std::min(end, bytes.size())));
            if (end > bytes.size() || !isFollowing(next, first))
                break;
            pos = end;
            header = next;
        }
    }
    return std::nullopt;
}

FrameSearch::Result FrameSearch::find(ByteSource& source)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (skipTag(source)) {
        case TagSkip::NoTag: break;
        case TagSkip::Skipped: --attempt; continue;
        case TagSkip::Stopped: return Result{Outcome::Stopped, {}, 0};
        }
        const auto window = source.window(kSearchWindow);
        if (!window)
            return Result{Outcome::Stopped, {}, 0};
        if (window->size() < kSearchWindow) {
            // The stream ends within this window: what is left either holds a short stream or
            // nothing playable; no further attempt could see more.
            if (auto found = findThreeHeaders(*window))
                return *found;
            if (auto found = findChainToEnd(*window))
                return *found;
            return Result{Outcome::Failed, {}, 0};
        }
        if (auto found = findThreeHeaders(*window))
            return *found;
        switch (resynchronise(source)) {
        case Resync::Synced: break;
        case Resync::Ended: return Result{Outcome::Failed, {}, 0};
        case Resync::Stopped: return Result{Outcome::Stopped, {}, 0};
        }
    }
    return Result{Outcome::Failed, {}, 0};
}

FrameSearch::Resync FrameSearch::resynchronise(ByteSource& source)
{
    // The current position is where a frame was just looked for in vain.
    std::size_t from = 1;
    while (true) {
        const auto window = source.window(kFrameWindow);
        if (!window)
            return Resync::Stopped;
        std::optional<std::size_t> tagAt;
        for (std::size_t pos = from; pos < window->size() && !tagAt; ++pos) {
            if (isSyncAt(*window, pos)) {
                source.drop(pos);
                return Resync::Synced;
            }
            if (ApeTag::parse(window->subspan(pos)))
                tagAt = pos;
        }
        if (tagAt) {
            const ApeTag::Field field = *ApeTag::parse(window->subspan(*tagAt));
            // A footer ends the tag whose items were just passed over; a header begins one.
            const std::uint64_t length = field.isHeader ? ApeTag::kFieldLength + field.size : ApeTag::kFieldLength;
            source.drop(*tagAt);
            if (!dropLength(source, length))
                return Resync::Stopped;
            from = 0;
            continue;
        }
        const std::size_t size = window->size();
        if (size < kFrameWindow) {
            source.drop(size);
            return Resync::Ended;
        }
        // The last bytes may begin a sync or a tag that only the next window shows whole.
        const std::size_t keep = ApeTag::kFieldLength - 1;
        source.drop(size - keep);
        from = 0;
    }
}

FrameSearch::TagSkip FrameSearch::skipTag(ByteSource& source)
{
    auto window = source.window(ApeTag::kFieldLength);
    if (!window)
        return TagSkip::Stopped;
    std::optional<std::uint64_t> length;
    if (const auto field = ApeTag::parse(*window); field && field->isHeader) {
        length = ApeTag::kFieldLength + field->size;
    } else if (!isSyncAt(*window, 0) && !window->empty()) {
        // Items of a tag without a header look like anything; only its footer tells.
        window = source.window(ByteSource::kMaxWindow);
        if (!window)
            return TagSkip::Stopped;
        length = ApeTag::lengthFromStart(*window);
    }
    if (!length)
        return TagSkip::NoTag;
    return dropLength(source, *length) ? TagSkip::Skipped : TagSkip::Stopped;
}

bool FrameSearch::startsTrailingTag(std::span<const std::byte> window, bool streamEnds)
{
    if (startsWith(window, "APETAGEX"))
        return true;
    return streamEnds && window.size() == 128 && startsWith(window, "TAG");
}

} // namespace tunaro
