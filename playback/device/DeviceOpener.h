#pragma once

#include "device/AudioDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tunaro {

// Opens audio devices on a thread of its own, one open at a time, so that an open which cannot
// be interrupted never holds up the thread that asked for it: a sound server that is alive but
// stopped answering holds an ALSA open for the client library's 30 s connect timeout.
//
// The devices that factory() makes wait in open() only as long as their user wants them:
// abandonOpen() (from any thread) ends the wait at once and open() fails. An abandoned device
// that was still waiting for its turn is never opened; one whose open is under way is closed
// and destroyed here once the open returns. A device whose open succeeded in time is handed
// over, and from then on its calls go straight to it on its user's thread, except the close:
// once nothing queued at it is outstanding (the moment waitUntilIdle() waits for), close() hands
// it back to the opener's thread, which closes and destroys it there, since closing may wait
// for the server as long as opening.
// Devices handed back are closed before the next open begins.
//
// Thread: started by the constructor, joined by the destructor, which therefore waits for an
// open in progress. The process's own opener (shared()) is never destroyed, so that ending the
// program never waits for such an open; at exit that thread is idle or blocked inside the
// sound library and owns nothing of anyone else's.
//
// Lock: m_mutex guards the queue and every request's state; it is never held while a device
// call runs (an open, a close), so a device's user may call in with locks of its own held.
class DeviceOpener {
public:
    explicit DeviceOpener(AudioDeviceFactory makeDevice);
    ~DeviceOpener(); // fails the requests still waiting, then joins the thread
    DeviceOpener(const DeviceOpener&) = delete;
    DeviceOpener& operator=(const DeviceOpener&) = delete;

    // Devices whose open runs on this opener's thread. The opener must outlive them.
    AudioDeviceFactory factory();

    // The process's opener of devices on the default ALSA output.
    static DeviceOpener& shared();

    // No open or close running and none waiting (for tests).
    bool idle() const;

private:
    class Device;
    struct Request;

    void run(std::stop_token stop);
    void retire(std::unique_ptr<AudioDevice> device);

    const AudioDeviceFactory m_makeDevice;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;          // a request queued, opened, failed or abandoned
    std::deque<std::shared_ptr<Request>> m_waiting; // guarded
    std::deque<std::unique_ptr<AudioDevice>> m_retired; // guarded: open, to be closed here
    bool m_opening = false;                         // guarded: an open or a close runs now
    std::jthread m_thread;                          // last: joined before the state above goes
};

} // namespace tunaro
