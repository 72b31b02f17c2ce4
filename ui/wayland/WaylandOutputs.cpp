/*
 * Connects to the Wayland compositor, binds each wl_output it announces at version 2 or later, and
 * keeps the largest scale factor any of them reports. The registry and output listeners share one
 * Outputs record through their data pointer, and only the scale event writes to it. Two bounded
 * round trips must run in order: the first delivers the globals and so binds the outputs, the
 * second delivers those outputs' events. Everything is destroyed before the result is read.
 */
#include "wayland/WaylandOutputs.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tunaro {

namespace {

struct Outputs {
    std::vector<wl_output*> bound;
    // Stays 0 until a scale event arrives, which the caller reads as no answer.
    int largestScale = 0;
};

void onGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void onMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void onDone(void*, wl_output*) {}
void onScale(void* data, wl_output*, int32_t factor)
{
    auto* outputs = static_cast<Outputs*>(data);
    // Keeps the maximum over all outputs and repeated events: screens at 1 and 2 give 2.
    outputs->largestScale = std::max(outputs->largestScale, int(factor));
}

const wl_output_listener outputListener = {onGeometry, onMode, onDone, onScale};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    // The scale event came with version 2 of the interface.
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 2)
        return;
    auto* outputs = static_cast<Outputs*>(data);
    // Bound at version 2 exactly, not the announced version, so the server sends only the four
    // events the listener table covers.
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(output, &outputListener, outputs);
    outputs->bound.push_back(output);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// wl_display_roundtrip with a bound: a compositor that takes the connection but never answers
// (a stopped one) must not hold the start. False when the answer did not come in time.
bool roundtrip(wl_display* display, std::chrono::steady_clock::time_point deadline)
{
    // The sync callback fires only after the server has handled every earlier request, and events
    // arrive in order, so its arrival means the earlier answers have been dispatched.
    wl_callback* callback = wl_display_sync(display);
    bool done = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    while (!done) {
        // prepare_read fails while events are already queued; dispatching them may set done before
        // any wait.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                break;
        }
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        // Sends the sync request, and any binds made while dispatching, before waiting for the
        // answer.
        wl_display_flush(display);
        // Recomputed on each pass, so both round trips together stay within the one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    // Destroyed on every path, so no listener still points at the local done after return.
    wl_callback_destroy(callback);
    return done;
}

} // namespace

std::optional<int> largestWaylandOutputScale(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    Outputs outputs;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &outputs);
    // The first round trip brings the globals (and binds the outputs), the second their events.
    const bool answered = roundtrip(display, deadline) && roundtrip(display, deadline);
    for (wl_output* output : outputs.bound)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // A scale seen before a timed-out second round trip is discarded with the rest.
    if (!answered || outputs.largestScale == 0)
        return std::nullopt;
    return outputs.largestScale;
}

} // namespace tunaro
