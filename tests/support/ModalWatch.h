#pragma once

// Drives modal dialogs from tests: a dialog opened inside a call under test is handed to a
// callback once it shows, and a watchdog closes whatever modal is left so that a failing test
// cannot hang the run.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tunaro::testing {

// Calls act with the next modal widget that becomes active other than `over` (polled every
// 20 ms, for up to timeoutMs). Returns at once; the call happens from the nested event loop of
// the modal. Watching for a box over a dialog stops when that dialog goes away.
inline void whenModalShows(std::function<void(QWidget*)> act, QWidget* over = nullptr,
                           int timeoutMs = 5000)
{
    auto* timer = new QTimer(over ? static_cast<QObject*>(over) : qApp);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != over && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (clock.elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// Rejects every modal widget still open after timeoutMs; destroy it to stand down.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int timeoutMs = 15000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            while (QWidget* modal = QApplication::activeModalWidget()) {
                fired = true;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                QApplication::processEvents();
                if (QApplication::activeModalWidget() == modal)
                    break;
            }
        });
        m_timer.start(timeoutMs);
    }

    bool fired = false;

private:
    QTimer m_timer;
};

} // namespace tunaro::testing
