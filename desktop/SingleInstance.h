#pragma once

#include <QString>

#include <optional>

namespace tunaro {

// One program per session: the first to start owns the bus name org.mpris.MediaPlayer2.tunaro;
// a later one hands its file (if any) to that one and ends. Without a session bus every start
// is on its own.
class SingleInstance {
public:
    enum class Outcome {
        Alone,     // no session bus: run on our own
        First,     // the bus name is ours now
        HandedOver // another program owns it and has taken the file and raised its window
    };

    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunaro";

    // Asks for the bus name; when another program holds it, gives it the file (played there as
    // if opened and played) and asks it to raise its window. A program that does not answer
    // within the timeout counts as handed over all the same: a second window would only play
    // over it.
    static Outcome claim(const std::optional<QString>& file);
    // Gives the name back, so a program started during shutdown does not hand over to us.
    static void release();

    static constexpr int kCallTimeoutMs = 800;
};

} // namespace tunaro
