#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tunaro {

// A headless PulseAudio with a null sink "test_sink" in a runtime directory of its own, set up
// by scripts/services.sh, and reachable through this process's environment (and so through
// ALSA's "default") while it lives. The server is a child of this process, ended and waited for
// by its process ID; nothing else plays into it, and a test may kill it. With
// TUNARO_SOUND_ROUTE set to pipewire-pulse or pipewire-alsa (scripts/pipewire.sh) the server is
// PipeWire, reached through the route's ALSA plugin.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer(); // ends the server, waits for it and removes its directory
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() const { return m_ready; }

    // The route each stream playing into the server came through ("ROUTE [PROGRAM]" lines of
    // services_stream_routes), and the route a stream of this process must take on this run's
    // TUNARO_SOUND_ROUTE: a test of a route checks that it took it.
    std::vector<std::string> streamRoutes() const;
    static std::string expectedRoute();

    // The frames PipeWire's graph played as silence in place of a late node's so far
    // (services_graph_missed_frames: cycles it logged as not finished while a stream played);
    // 0 for PulseAudio. No client can keep those frames from being lost.
    long graphMissedFrames() const;
    long graphMisses() const;
    // What a pause or a logged miss may cost on this run's route beyond that: a fault of the
    // device not yet mended (services_route_known_loss_frames).
    static long routeKnownLossFrames();

    // Ends the server at once, as a crash would.
    void killHard() const;
    // Stops the server (SIGSTOP) or lets it go on (SIGCONT).
    void signal(int sig) const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace tunaro
