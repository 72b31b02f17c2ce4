#pragma once

#include "pipeline/StageControl.h"

#include <string>

namespace tunaro {

// The process's record of which files a reading thread is inside an open, a read or a seek of,
// so that a file is tried again only once an attempt stuck on it (a mount that stopped
// answering) has ended: however often it is played meanwhile, one stuck thread, and at most
// one descriptor, are ever held for it. A new attempt waits for its turn holding nothing but
// its own thread, and that wait ends on its stage's stop, so the attempt is retired at once.
// Files are told apart by the name they were opened by. Any thread; one lock of its own,
// taken before a waiter's StageControl (to wake it), never while a call is under way.
class FileAttempts {
public:
    // Counts one call on name from construction to destruction; an empty name counts nothing.
    class Call {
    public:
        explicit Call(const std::string& name);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        const std::string& m_name;
    };

    // Returns once no call on name is under way: true, or false as soon as control is stopping.
    // Sleeps on control's wake-ups meanwhile; a wake-up taken by that sleep is raised again, so
    // the stage's own waits lose none.
    static bool waitForTurn(const std::string& name, StageControl& control);

    // How many calls on name are under way now.
    static int callsUnderWay(const std::string& name);
};

} // namespace tunaro
