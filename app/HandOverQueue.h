#pragma once

#include <QByteArray>

#include <optional>

namespace tunaro {

// What came from outside (the session bus, a second start) while the window could not take it:
// a Quit and the last file. A Quit outranks the file, which it drops: a program that is told to
// end plays nothing more. User-interface thread only.
class HandOverQueue {
public:
    // An earlier file that is still kept is replaced.
    void keepFile(const QByteArray& path) { m_file = path; }
    void keepQuit() { m_quit = true; }
    bool quitKept() const { return m_quit; }

    struct HandOver {
        bool quit = false;
        std::optional<QByteArray> file; // absent when quit
    };
    // Hands back what was kept and keeps nothing from then on.
    HandOver take();

private:
    std::optional<QByteArray> m_file;
    bool m_quit = false;
};

} // namespace tunaro
