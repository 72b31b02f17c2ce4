/*
 * Records a sound source by running parecord as a child that writes raw 16-bit little-endian
 * samples into a pipe, read by a thread running readLoop(). start() spawns the child and waits
 * until the first data arrives. stop() terminates and reaps the child, joins the reader once the
 * pipe ends, and returns the collected samples as a WavFile. With a listener, each batch of whole
 * frames goes to it with its arrival time instead of being kept.
 */
#include "testing/SinkRecorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tunaro {

SinkRecorder::SinkRecorder(std::string source, int latencyMs, Listener listener)
    : m_source(std::move(source)), m_latencyMs(latencyMs), m_listener(std::move(listener))
{
}

SinkRecorder::~SinkRecorder()
{
    stop();
}

bool SinkRecorder::start(std::chrono::milliseconds within)
{
    // Both ends close on exec, so no other child keeps the pipe open and hides parecord's end;
    // the spawn's dup2 gives parecord its standard output without the flag.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args{"parecord", "--raw", "--device=" + m_source,
                                  "--latency-msec=" + std::to_string(m_latencyMs),
                                  "--rate=" + std::to_string(kRate), "--channels=" + std::to_string(kChannels),
                                  "--format=s16le"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const bool spawned = posix_spawnp(&m_pid, "parecord", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is already closed, so after a failed spawn only the read end is left;
    // after a good one, the reader sees end of file once parecord exits.
    if (!spawned) {
        m_pid = -1;
        ::close(fds[0]);
        return false;
    }
    m_thread = std::thread([this, fd = fds[0]] { readLoop(fd); });
    std::unique_lock lock(m_mutex);
    // Succeeds only if data arrived within the bound; if the stream ended first or nothing came,
    // stop() kills the child and joins the reader.
    if (m_changed.wait_for(lock, within, [this] { return m_receiving || m_ended; }) && m_receiving)
        return true;
    lock.unlock();
    stop();
    return false;
}

WavFile SinkRecorder::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        // m_pid is reset so a second stop(), such as the destructor's, skips the kill and the
        // wait.
        m_pid = -1;
    }
    if (m_thread.joinable())
        m_thread.join();
    std::scoped_lock lock(m_mutex);
    return WavFile{kChannels, kRate, std::move(m_samples)};
}

void SinkRecorder::readLoop(int fd)
{
    constexpr std::size_t frameBytes = 2 * kChannels;
    std::vector<char> bytes(65536);
    std::size_t held = 0; // the start of a frame a read cut off waits here for the rest
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const auto arrived = Clock::now();
        held += std::size_t(n);
        // With two channels a frame is 4 bytes: with 10 bytes held, 8 are handed on as 4 samples
        // and the last 2 move to the buffer's start to be completed by the next read.
        const std::size_t whole = held / frameBytes * frameBytes;
        std::vector<std::int16_t> frames(whole / 2);
        std::memcpy(frames.data(), bytes.data(), whole);
        std::memmove(bytes.data(), bytes.data() + whole, held - whole);
        held -= whole;
        if (m_listener && !frames.empty())
            m_listener(frames, arrived);
        {
            std::scoped_lock lock(m_mutex);
            if (!m_listener)
                m_samples.insert(m_samples.end(), frames.begin(), frames.end());
            m_receiving = true;
        }
        m_changed.notify_all();
    }
    ::close(fd);
    {
        std::scoped_lock lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

} // namespace tunaro
