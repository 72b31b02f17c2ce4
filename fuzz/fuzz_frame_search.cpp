// The start of an MP3 file as the decoding side judges it: the leading tag's length, the frame
// search and resynchronisation, and every header field the search reads, on arbitrary bytes.

#include "mpeg/FrameSearch.h"
#include "FuzzCheck.h"
#include "mpeg/LeadingTag.h"
#include "mpeg/MpegHeader.h"

#include <cstdint>
#include <span>

using namespace tunaro;
using tunaro::fuzz::check;

namespace {

// The stream after the tag, as the byte ring would give it once the whole file is in.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::optional<std::span<const std::byte>> window(std::size_t n) override
    {
        check(n <= kMaxWindow, "window larger than the source gives");
        ++m_windows;
        return m_bytes.subspan(m_pos, std::min(n, m_bytes.size() - m_pos));
    }
    void drop(std::size_t n) override
    {
        check(n <= m_bytes.size() - m_pos, "dropped past the end");
        m_pos += n;
    }
    std::size_t windows() const { return m_windows; }
    std::size_t position() const { return m_pos; }

private:
    std::span<const std::byte> m_bytes;
    std::size_t m_pos = 0;
    std::size_t m_windows = 0;
};

void checkHeader(const MpegHeader& h)
{
    const bool valid = h.isValid();
    check(valid == (h.frameLength() != 0), "frame length given for an invalid header or none for a valid one");
    if (!valid)
        return;
    check(h.layer() >= 1 && h.layer() <= 3, "layer");
    check(h.sampleRate() >= 8000 && h.sampleRate() <= 48000, "sample rate");
    check(h.bitrateKbps() >= 8 && h.bitrateKbps() <= 448, "bitrate");
    check(h.samplesPerFrame() == 384 || h.samplesPerFrame() == 576 || h.samplesPerFrame() == 1152,
          "samples per frame");
    check(h.frameLength() >= 4, "a frame shorter than its header");
    check(h.frameLengthWithPadding() >= h.frameLength(), "padding");
    check(h.channels() == 1 || h.channels() == 2, "channels");
    check(h.matches(h), "a header matches itself");
}

void checkFound(const FrameSearch::Result& r)
{
    check(r.outcome == FrameSearch::Outcome::Found, "outcome");
    check(r.header.isValid(), "found an invalid header");
    check(r.header.layer() == 2 || r.header.layer() == 3, "found a layer the decoder is not set up for");
    check(r.frameLength == r.header.frameLength(), "frame length differs from the header's");
    check(r.frameLength <= FrameSearch::kMaxFrameLength, "frame longer than the search allows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);

    const std::uint64_t offset = LeadingTag::audioOffset(bytes);
    const bool tagged = size >= LeadingTag::kHeaderLength && data[0] == 'I' && data[1] == 'D' && data[2] == '3';
    check(tagged || offset == 0, "an offset without a tag");
    check(!tagged || (offset >= LeadingTag::kHeaderLength && offset <= LeadingTag::kHeaderLength * 2 + 0x0FFFFFFF),
          "tag length out of range");

    checkHeader(MpegHeader::parse(bytes));
    if (size >= 8)
        check(MpegHeader::parse(bytes).matches(MpegHeader::parse(bytes.subspan(4)))
                  == MpegHeader::parse(bytes.subspan(4)).matches(MpegHeader::parse(bytes)),
              "matching is not symmetric");

    // The search as the decoder runs it, on what follows the tag.
    const std::span<const std::byte> audio = offset < size ? bytes.subspan(offset) : std::span<const std::byte>();
    MemorySource source(audio);
    const FrameSearch::Result found = FrameSearch::find(source);
    check(found.outcome != FrameSearch::Outcome::Stopped, "stopped with no stop request");
    if (found.outcome == FrameSearch::Outcome::Found)
        checkFound(found);
    // Each attempt asks for a tag (two windows at most) and one search window, then
    // resynchronises through frame windows that move on by all but a tag field's length; each
    // APE tag passed over takes at least its 32-byte field and a window per kMaxWindow bytes.
    // Anything far beyond that would be a loop that does not move forward.
    const std::size_t n = audio.size();
    check(source.windows() <= std::size_t(FrameSearch::kAttempts) * 4 + n / (FrameSearch::kFrameWindow - 31)
                                  + (n / 32 + 1) * 4 + n / ByteSource::kMaxWindow + 2,
          "the search asked for more windows than the stream has");

    // The pieces on their own, on windows of any size.
    const std::span<const std::byte> window = bytes.first(std::min(size, FrameSearch::kSearchWindow));
    if (auto three = FrameSearch::findThreeHeaders(window))
        checkFound(*three);
    if (auto chain = FrameSearch::findChainToEnd(window))
        checkFound(*chain);
    (void)FrameSearch::startsTrailingTag(bytes, true);

    MemorySource tag(bytes);
    const FrameSearch::TagSkip skipped = FrameSearch::skipTag(tag);
    check(skipped != FrameSearch::TagSkip::Stopped, "skipping a tag stopped with no stop request");
    check((skipped == FrameSearch::TagSkip::Skipped) == (tag.position() > 0), "a tag skip that does not move on");

    MemorySource resync(bytes);
    const FrameSearch::Resync r = FrameSearch::resynchronise(resync);
    check(r != FrameSearch::Resync::Stopped, "resynchronising stopped with no stop request");
    return 0;
}
