/*
 * Runs mpg123_init exactly once per process, however many threads call initialiseMpg123.
 */
#include "mpeg/Mpg123Library.h"

#include <mpg123.h>

#include <mutex>

namespace tunaro {

void initialiseMpg123()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace tunaro
