#include "desktop/SessionBusProbe.h"

#include "common/UniqueFd.h"

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tunaro {

namespace {

using Clock = std::chrono::steady_clock;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Values in addresses escape bytes as %XX.
std::string unescaped(std::string_view value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int high = value[i] == '%' && i + 2 < value.size() ? hexDigit(value[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(value[i + 2]) : -1;
        if (low >= 0) {
            bytes += char(high * 16 + low);
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

// The socket of the first entry of an address list, when it is a unix: one with a path or an
// abstract name; nothing otherwise.
std::optional<sockaddr_un> socketOf(std::string_view address, socklen_t& length)
{
    address = address.substr(0, address.find(';'));
    if (!address.starts_with("unix:"))
        return std::nullopt;
    address.remove_prefix(5);
    std::string path;
    bool abstract = false;
    while (!address.empty()) {
        const std::string_view entry = address.substr(0, address.find(','));
        address.remove_prefix(std::min(address.size(), entry.size() + 1));
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = entry.substr(0, equals);
        if (key != "path" && key != "abstract")
            continue;
        abstract = key == "abstract";
        path = unescaped(entry.substr(equals + 1));
    }
    sockaddr_un socket = {};
    socket.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof socket.sun_path)
        return std::nullopt;
    std::memcpy(socket.sun_path + offset, path.data(), path.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return socket;
}

// Waits for events on fd until the deadline; false when it passes first.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

bool sessionBusAnswers(std::string_view address, std::chrono::milliseconds bound)
{
    socklen_t length = 0;
    const std::optional<sockaddr_un> target = socketOf(address, length);
    if (!target)
        return true;
    const auto deadline = Clock::now() + bound;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return true;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*target), length) != 0) {
        // A bus that is not there is refused at once by the bus library too: not waited for.
        if (errno != EINPROGRESS && errno != EAGAIN)
            return true;
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return false;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return true;
    }
    // The authentication's opening: a NUL byte, then a mechanism the bus answers whether or not
    // it accepts it (OK or REJECTED): any answer is an answer.
    std::string greeting(1, '\0');
    greeting += "AUTH EXTERNAL ";
    for (const char digit : std::to_string(::getuid())) {
        static constexpr char hex[] = "0123456789abcdef";
        greeting += hex[(digit >> 4) & 0xf];
        greeting += hex[digit & 0xf];
    }
    greeting += "\r\n";
    std::size_t sent = 0;
    while (sent < greeting.size()) {
        const ssize_t n = ::send(fd.get(), greeting.data() + sent, greeting.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd.get(), POLLOUT, deadline))
                return false;
        } else {
            return true; // the bus went away: the bus library says so at once
        }
    }
    return waitFor(fd.get(), POLLIN, deadline);
}

} // namespace tunaro
