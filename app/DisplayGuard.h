#pragma once

namespace tunaro {

// Watches the toolkit's start: when it finds no display to put the window on (none set, or one
// that does not answer), the toolkit would print several lines and abort the process; instead
// the program says so in one line on stderr and ends with kExitCode. The toolkit's messages
// are held back meanwhile and passed on once it has started.
// One per process, on the thread that creates the application object, around that creation, and
// made before the program chooses the toolkit's platform (chooseToolkitSettings), so that the
// line names a platform only when the user named it.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard(); // as disarm()
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

    // The toolkit has started: messages go where they went before.
    void disarm();

    static constexpr int kExitCode = 1;
};

} // namespace tunaro
