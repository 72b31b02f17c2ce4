/*
 * Wakes the user-interface thread through an eventfd watched by a QSocketNotifier: wake() adds one
 * to its counter, and drain() reads and resets it before emitting woken() once.
 */
#include "ui/WakeChannel.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tunaro {

WakeChannel::WakeChannel(QObject* parent) : QObject(parent) {}

WakeChannel::~WakeChannel()
{
    delete m_notifier; // before the descriptor it watches is closed
}

bool WakeChannel::open()
{
    if (m_fd.valid())
        return true;
    m_fd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_fd.valid())
        return false;
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WakeChannel::drain);
    return true;
}

void WakeChannel::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd.get(), &one, sizeof one);
}

void WakeChannel::drain()
{
    std::uint64_t wakes = 0;
    // One read takes the whole count, so any number of wakes since the last drain give a single
    // signal.
    [[maybe_unused]] const ssize_t got = ::read(m_fd.get(), &wakes, sizeof wakes);
    emit woken();
}

} // namespace tunaro
