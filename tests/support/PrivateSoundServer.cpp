#include "support/PrivateSoundServer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tunaro {

namespace {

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
    // A server left behind by a test that was killed ends itself once idle for 10 s.
    m_ready = run("bash -c 'source \"$0\" && services_pulse_start \"$1\" 10' '" TUNARO_SOURCE_DIR
                  "/scripts/services.sh' '" + m_dir + "' >/dev/null");
}

PrivateSoundServer::~PrivateSoundServer()
{
    run("pulseaudio --kill >/dev/null 2>&1");
    // The daemon may still be removing its socket as it exits.
    std::error_code ignored;
    for (int i = 0; i < 10 && !m_dir.empty() && std::filesystem::exists(m_dir); ++i) {
        std::filesystem::remove_all(m_dir, ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateSoundServer::killHard() const
{
    std::ifstream pidFile(m_dir + "/pulse/pid");
    pid_t pid = 0;
    if (pidFile >> pid && pid > 0)
        ::kill(pid, SIGKILL);
}

} // namespace tunaro
