#pragma once

#include <cstdint>
#include <optional>
#include <span>

class QObject;
class QString;

namespace tunaro {

// What running an event's handler gave back.
struct EventOutcome {
    bool handlerRan = false;
    std::optional<std::int32_t> value; // set when the handler gave back a value
};

// Where the window's controls hand their events (the application shell). Event numbers from
// 0 up are the events of the control's kind (a button's click is 0); negative numbers are the
// input events common to all kinds (-1 is a press of the left mouse button).
class EventSink {
public:
    virtual EventOutcome FireEvent(QObject* control, int eventNumber,
                                   std::span<const std::int32_t> arguments) = 0;

    // The window calls this as the last step of its destruction, once its native window is
    // gone. Sinks that do not own a window need not care.
    virtual void WindowDestroyed() {}

    // A local file was dropped on the window (the window has refused anything else).
    virtual void FileDropped(const QString& path) { (void)path; }

protected:
    ~EventSink() = default;
};

} // namespace tunaro
