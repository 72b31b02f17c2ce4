#include "support/PrivateSoundServer.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace tunaro {

namespace {

constexpr const char* kServices = TUNARO_SOURCE_DIR "/scripts/services.sh";

bool pipewireRoute()
{
    const char* route = std::getenv("TUNARO_SOUND_ROUTE");
    return route && std::string(route).rfind("pipewire-", 0) == 0;
}

// What one line of shell prints, with the services' functions at hand.
std::string shellLine(const std::string& script)
{
    const std::string command = "bash -c 'source \"$0\" && " + script + "' " + kServices;
    std::string line;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, out))
            line = buffer;
        ::pclose(out);
    }
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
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
    if (pipewireRoute()) {
        // ALSA's configuration for the route, read by this process's first open.
        const std::string alsaConfig = shellLine("services_pipewire_alsa_config >/dev/null && echo \"${ALSA_CONFIG_PATH:-}\"");
        if (!alsaConfig.empty())
            ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        const std::string script = "source \"$0\" && services_pipewire_exec \"$1\"";
        const char* argv[] = {"bash", "-c", script.c_str(), kServices, m_dir.c_str(), nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "bash", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return;
        m_pipewire = pid;
        m_ready = shellLine("services_wait 150 services_pipewire_ready " + std::to_string(pid)
                            + " && services_sink_ready && echo ready") == "ready";
        return;
    }
    // A server left behind by a test that was killed ends itself once idle for 10 s.
    m_ready = run("bash -c 'source \"$0\" && services_pulse_start \"$1\" 10' '" TUNARO_SOURCE_DIR
                  "/scripts/services.sh' '" + m_dir + "' >/dev/null");
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (m_pipewire > 0) {
        ::kill(m_pipewire, SIGCONT);
        ::kill(m_pipewire, SIGTERM);
        ::waitpid(m_pipewire, nullptr, 0);
    } else {
        run("pulseaudio --kill >/dev/null 2>&1");
    }
    // The daemon may still be removing its socket as it exits.
    std::error_code ignored;
    for (int i = 0; i < 10 && !m_dir.empty() && std::filesystem::exists(m_dir); ++i) {
        std::filesystem::remove_all(m_dir, ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateSoundServer::signal(int sig) const
{
    if (m_pipewire > 0) {
        ::kill(m_pipewire, sig);
        return;
    }
    std::ifstream pidFile(m_dir + "/pulse/pid");
    pid_t pid = 0;
    if (pidFile >> pid && pid > 0)
        ::kill(pid, sig);
}

void PrivateSoundServer::killHard() const
{
    if (m_pipewire > 0) {
        ::kill(m_pipewire, SIGKILL);
        return;
    }
    std::ifstream pidFile(m_dir + "/pulse/pid");
    pid_t pid = 0;
    if (pidFile >> pid && pid > 0)
        ::kill(pid, SIGKILL);
}

} // namespace tunaro
