/*
 * Hands the whole byte string to a new uchardet detector, closes its input and returns the
 * encoding name it settles on, or an empty string when the detector cannot be made, refuses the
 * bytes or names nothing.
 */
#include "charset/CharsetDetector.h"

#include <uchardet.h>

#include <memory>
#include <type_traits>

namespace tunaro {

namespace {

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

} // namespace

std::string detectCharset(std::string_view bytes)
{
    // The deleter frees the detector on every return, the early empty one included.
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? std::string(name) : std::string();
}

} // namespace tunaro
