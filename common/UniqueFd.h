#pragma once

#include <unistd.h>

#include <utility>

namespace tunaro {

// Owns one file descriptor and closes it when destroyed or given another; moves, never copies.
// -1 means none. Like the descriptor itself, not safe to change from two threads at once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Closes the descriptor held, if any, and takes fd instead.
    void reset(int fd = -1)
    {
        const int old = std::exchange(m_fd, fd);
        // Whatever close() answers, the descriptor is gone: retrying could close another's.
        if (old >= 0)
            ::close(old);
    }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

} // namespace tunaro
