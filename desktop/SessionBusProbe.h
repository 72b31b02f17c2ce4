#pragma once

#include <chrono>
#include <string_view>

namespace tunaro {

// Whether the session bus named by an address (DBUS_SESSION_BUS_ADDRESS's form) answers within
// a bound: a connection to its socket and the first line of its greeting. The bus library's own
// calls wait 25 s each for a bus that accepts connections but does not answer (a stopped daemon),
// and a start makes several, so a program asks this first and goes on without the bus when it
// does not answer. Addresses it cannot try (no unix: socket, a malformed one) count as answering,
// leaving them to the bus library as before. Plain sockets, no threads: usable before the toolkit
// starts.
bool sessionBusAnswers(std::string_view address, std::chrono::milliseconds bound);

} // namespace tunaro
