#pragma once

namespace tunaro {

// libmpg123 is initialised once per process, before its first handle is made; every user in
// the process (the decoder, the track's length, the tools) calls this first. Any thread; it
// returns once the library is ready.
void initialiseMpg123();

} // namespace tunaro
