#pragma once

#include <QByteArray>
#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace tunaro {

// One program per session: the first to start owns the bus name org.mpris.MediaPlayer2.tunaro;
// a later one hands its file (if any) to that one and ends. Without a session bus every start
// is on its own.
//
// The hand-over's answer is true in every order of events. The call carries a deadline on the
// clock every process of the machine shares (HandOverClock); the holder refuses a call it meets
// after that deadline, however long it was stopped or hung before it got there, and takes one
// it meets before it, answering at once. The caller waits kAnswerGrace past the deadline, so an
// answer given in time reaches it before it gives up. So "handed over" means the file plays, and
// "nothing was handed over" means it never will.
class SingleInstance {
public:
    enum class Outcome {
        Alone,      // no session bus: run on our own
        First,      // the bus name is ours now
        HandedOver, // another program owns it and has taken the file and raised its window
        NotTaken    // another program owns it but did not take the file: the reason is on stderr
    };

    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunaro";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    // The program's own interface for a second start (HandOverPort), beside MPRIS's.
    static constexpr const char* kHandOverInterface = "org.tunaro.HandOver1";
    // The error a hand-over is answered with once the program is ending: the name is about to
    // be free (OpenUri answers with it too).
    static constexpr const char* kEndingError = "org.tunaro.Error.Ending";
    // The error a hand-over met after its deadline is answered with: nothing was taken.
    static constexpr const char* kLateError = "org.tunaro.Error.Late";

    // Long enough for a program that is building its window on a loaded machine.
    static constexpr std::chrono::milliseconds kCallTimeout{3000};
    // What the caller waits past the deadline for an answer sent just before it.
    static constexpr std::chrono::milliseconds kAnswerGrace{1000};

    // Asks for the bus name; when another program holds it, gives it the file (an absolute
    // name, played there as if opened and played, or none: the window is only raised) with a
    // deadline of now + deadlineIn. A holder that is ending (its window has closed) takes
    // nothing and gives the name up: the name is asked for again. One that does not take the
    // file before the deadline is NotTaken: this start then ends with a message rather than
    // open a second window, which the desktop could not reach (the name is not ours).
    static Outcome claim(const std::optional<QByteArray>& file);
    static Outcome claim(QDBusConnection bus, const std::optional<QByteArray>& file,
                         std::chrono::milliseconds deadlineIn = kCallTimeout);
    // Gives the name back, so a program started during shutdown does not hand over to us.
    static void release();
};

} // namespace tunaro
