#include "app/SignalWatch.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tunaro {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
// The handler's only state: written before the handlers go in, cleared after they are put back.
volatile std::sig_atomic_t writeFd = -1;
struct sigaction previous[kSignals.size()];

extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end: nothing is lost by a failed write.
    [[maybe_unused]] const auto written = ::write(writeFd, &number, 1);
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd.reset(ends[0]);
    m_writeEnd.reset(ends[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { take(); });
    writeFd = m_writeEnd.get();
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(kSignals[i], &action, &previous[i]);
    }
}

SignalWatch::~SignalWatch()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    writeFd = -1;
}

void SignalWatch::take()
{
    unsigned char number = 0;
    int last = 0;
    while (::read(m_readEnd.get(), &number, 1) == 1)
        last = number;
    if (last != 0 && m_onSignal)
        m_onSignal(last);
}

} // namespace tunaro
