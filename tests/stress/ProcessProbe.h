#pragma once

// What the process holds, as the kernel and the allocator see it: threads, open descriptors and
// heap bytes in use. A stress run compares these before and after.

#include "support/Eventually.h"
#include "support/Sanitized.h"

#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace tunaro::stress {

inline std::size_t entriesIn(const char* directory)
{
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

inline std::size_t threadCount() { return entriesIn("/proc/self/task"); }

// The iterator's own descriptor is open while it counts, the same one each time.
inline std::size_t openDescriptors() { return entriesIn("/proc/self/fd"); }

// Heap bytes in use in every arena. Sanitizers replace the allocator and answer nothing useful
// here; their own leak checks stand in for this one.
inline long long heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return -1;
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// The thread count once no thread is on its way out: a thread just joined may still be listed
// for a moment, and a baseline must not count it.
inline std::size_t settledThreadCount()
{
    std::size_t last = threadCount();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = threadCount();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// One line per open descriptor: its number and what it refers to.
inline std::string describeDescriptors()
{
    std::ostringstream out;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        out << "  " << it->path().filename().string() << " -> "
            << std::filesystem::read_symlink(it->path(), unreadable).string() << "\n";
    }
    return out.str();
}

// One line per thread: id, name, state and the kernel function it sleeps in.
inline std::string describeThreads()
{
    std::ostringstream out;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path task = it->path();
        auto first = [](const std::filesystem::path& file) {
            std::ifstream in(file);
            std::string line;
            std::getline(in, line);
            return line;
        };
        std::string state = first(task / "stat");
        // The state letter follows the name in parentheses.
        const auto close = state.rfind(')');
        state = close != std::string::npos && close + 2 < state.size() ? state.substr(close + 2, 1) : "?";
        out << "  " << task.filename().string() << " " << first(task / "comm") << " " << state << " "
            << first(task / "wchan") << "\n";
    }
    return out.str();
}

} // namespace tunaro::stress
