#include "support/PrivateSoundServer.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace tunaro {

namespace {

constexpr const char* kServices = TUNARO_SOURCE_DIR "/scripts/services.sh";

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Waits up to `tenths` tenths of a second for the child to end; true once it has been reaped.
bool reaped(pid_t pid, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || done < 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool pipewireRoute()
{
    const char* route = std::getenv("TUNARO_SOUND_ROUTE");
    return route && std::string(route).rfind("pipewire-", 0) == 0;
}

// The lines a line of shell prints, with the services' functions at hand.
std::vector<std::string> shellLines(const std::string& script)
{
    const std::string command = std::string("bash -c 'source \"$0\" && ") + script + "' " + kServices;
    std::vector<std::string> lines;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, out)) {
            std::string line = buffer;
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        ::pclose(out);
    }
    return lines;
}

std::string shellLine(const std::string& script)
{
    const std::vector<std::string> lines = shellLines(script);
    return lines.empty() ? std::string() : lines.front();
}

} // namespace

PrivateSoundServer::PrivateSoundServer()
{
    char pattern[] = "/tmp/tunaro-alsa-test-XXXXXX";
    if (!::mkdtemp(pattern))
        return;
    m_dir = pattern;
    // The same address the script exports to the server, for this process.
    ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + m_dir + "/pulse/native").c_str(), 1);
    ::unsetenv("PULSE_LATENCY_MSEC");
    const bool pipewire = pipewireRoute();
    const char* route = std::getenv("TUNARO_SOUND_ROUTE");
    if (route && std::string_view(route) == "pipewire-alsa") {
        // ALSA's configuration for the route, read by this process's first open.
        const std::string alsaConfig =
            shellLine("services_pipewire_alsa_config >/dev/null && echo \"${ALSA_CONFIG_PATH:-}\"");
        if (!alsaConfig.empty())
            ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    }
    // The shell becomes the server, so the child's ID is the server's. One left behind by a test
    // that was killed ends itself once idle for 10 s (PulseAudio; PipeWire's ends with the test).
    const std::string script = pipewire ? "source \"$0\" && services_pipewire_exec \"$1\""
                                        : "source \"$0\" && services_pulse_exec \"$1\" 10";
    const char* argv[] = {"bash", "-c", script.c_str(), kServices, m_dir.c_str(), nullptr};
    if (::posix_spawnp(&m_pid, "bash", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        m_pid = -1;
        return;
    }
    if (pipewire)
        m_ready = shellLine("services_wait 150 services_pipewire_ready " + std::to_string(m_pid)
                            + " && services_runs " + std::to_string(m_pid) + " && echo ready") == "ready";
    else
        m_ready = run(std::string("bash -c 'source \"$0\" && services_pulse_wait \"$1\"' '") + kServices
                      + "' " + std::to_string(m_pid) + " >/dev/null");
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT); // a stopped server cannot end
        ::kill(m_pid, SIGTERM);
        if (!reaped(m_pid, 50)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::error_code ignored;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ignored);
}

std::vector<std::string> PrivateSoundServer::streamRoutes() const
{
    return shellLines("services_stream_routes");
}

long PrivateSoundServer::graphMissedFrames() const
{
    if (m_dir.empty())
        return 0;
    return std::atol(shellLine("services_graph_missed_frames \"" + m_dir + "\"").c_str());
}

long PrivateSoundServer::graphMisses() const
{
    if (m_dir.empty())
        return 0;
    return std::atol(shellLine("services_graph_misses \"" + m_dir + "\"").c_str());
}

long PrivateSoundServer::routeKnownLossFrames()
{
    return std::atol(shellLine("services_route_known_loss_frames").c_str());
}

std::string PrivateSoundServer::expectedRoute()
{
    return shellLine("services_expected_route");
}

void PrivateSoundServer::signal(int sig) const
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

void PrivateSoundServer::killHard() const
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

} // namespace tunaro
