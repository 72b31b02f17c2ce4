#pragma once

#include "common/UniqueFd.h"

#include <QObject>

class QSocketNotifier;

namespace tunaro {

// Wakes the user-interface thread from another thread through an eventfd, not Qt's event
// queue: wakes that come before the thread gets to them make one woken() signal.
//
// Threads: open() and woken() on the user-interface thread; wake() on any, once open() has
// returned true (the descriptor does not change after that).
class WakeChannel final : public QObject {
    Q_OBJECT
public:
    explicit WakeChannel(QObject* parent = nullptr);
    ~WakeChannel() override;

    // False when no eventfd can be had; later calls keep the one opened.
    bool open();
    void wake();

signals:
    void woken();

private:
    void drain();

    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr; // owned (child)
};

} // namespace tunaro
