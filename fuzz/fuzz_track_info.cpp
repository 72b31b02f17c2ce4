// A track's names as a player shows them: the ID3v2 and ID3v1 tags of arbitrary bytes read by
// name from an in-memory file, the length libmpg123 gives, and the reading of bytes marked
// ISO-8859-1 in the encoding decided for them.

#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "charset/CharsetGuess.h"
#include "tags/TagText.h"
#include "tags/TrackInfo.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using namespace tunaro;
using tunaro::fuzz::check;
using tunaro::fuzz::MemoryFile;

namespace {

// What reaches the window and D-Bus: well-formed UTF-8 with no control characters and no
// spaces at its ends, which cleaning leaves as it is.
void checkShowable(const std::string& text, const char* what)
{
    check(TagText::cleanUtf8(text) == text, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        MemoryFile file(data, size);
        const TrackInfo info = readTrackInfo(file.name());
        checkShowable(info.title, "title not showable");
        checkShowable(info.artist, "artist not showable");
        checkShowable(info.album, "album not showable");
        check(!info.lengthUs || *info.lengthUs > 0, "a length of zero or less");
    }

    // The text rules on their own, on the first bytes as one field.
    const std::string_view bytes(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    const std::string field(bytes);
    checkShowable(TagText::fromLegacy(field, legacyCharsetOf(std::span(&field, 1))),
                  "decoded field not showable");
    checkShowable(TagText::cleanUtf8(bytes), "cleaning is not idempotent");
    return 0;
}
