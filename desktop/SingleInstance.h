#pragma once

#include <QByteArray>

#include <optional>

namespace tunaro {

// One program per session: the first to start owns the bus name org.mpris.MediaPlayer2.tunaro;
// a later one hands its file (if any) to that one and ends. Without a session bus every start
// is on its own.
class SingleInstance {
public:
    enum class Outcome {
        Alone,      // no session bus: run on our own
        First,      // the bus name is ours now
        HandedOver, // another program owns it and has taken the file and raised its window
        NotTaken    // another program owns it but did not answer: the reason is on stderr
    };

    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunaro";
    // The error OpenUri answers with once the program is ending: the name is about to be free.
    static constexpr const char* kEndingError = "org.tunaro.Error.Ending";

    // Asks for the bus name; when another program holds it, gives it the file (an absolute
    // name, played there as if opened and played) and asks it to raise its window. A holder
    // that is ending (its window has closed) takes nothing and gives the name up: the name is
    // asked for again. One that does not answer within kCallTimeoutMs is NotTaken: this start then
    // ends with a message rather than open a second window, which the desktop could not reach
    // (the name is not ours) and which would play over the first once that one answers; the
    // call stays queued at the first, which may still play the file when it comes back.
    static Outcome claim(const std::optional<QByteArray>& file);
    // Gives the name back, so a program started during shutdown does not hand over to us.
    static void release();

    // Long enough for a program that is building its window on a loaded machine.
    static constexpr int kCallTimeoutMs = 3000;
};

} // namespace tunaro
