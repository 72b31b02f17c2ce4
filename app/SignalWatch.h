#pragma once

#include "common/UniqueFd.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tunaro {

// SIGTERM, SIGINT and SIGHUP (the desktop's logout, Ctrl+C, a closed terminal) become a call on
// the thread that made the watch, from its event loop, so the program ends as closing its window
// does: sound stopped, bus name released, exit code 0. The handler only writes the signal's
// number to a pipe, and the signal gets its default action back as it is taken: a second one
// ends a program that is stuck ending. One watch per process; the handlers it replaced are put
// back when it goes.
class SignalWatch {
public:
    explicit SignalWatch(std::function<void(int signal)> onSignal);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // False when the pipe could not be made: the signals then keep their default action.
    bool watching() const { return m_notifier != nullptr; }

private:
    void take();

    std::function<void(int)> m_onSignal;
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd; // written by the handler; closed only after the handlers are put back
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tunaro
