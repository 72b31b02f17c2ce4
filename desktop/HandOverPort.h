#pragma once

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>

namespace tunaro {

class MediaControl;

// The program's own interface for a second start (SingleInstance): HandOver(ay name,
// t deadline) plays the absolute file name as OpenUri would (an empty name plays nothing) and
// raises the window, or refuses: with SingleInstance::kLateError when the call is met after its
// deadline (HandOverClock; the caller has given up by then, or is about to), with
// SingleInstance::kEndingError once the program is ending, and with InvalidArgs for a name
// that is not absolute. The deadline is read right before the file is taken, so a holder that
// was stopped with the call waiting takes nothing when it goes on. User-interface thread only.
class HandOverPort : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tunaro.HandOver1")
public:
    HandOverPort(QObject* host, MediaControl& control);

public slots:
    void HandOver(const QByteArray& name, qulonglong deadlineNs, const QDBusMessage& call);

private:
    MediaControl& m_control;
};

} // namespace tunaro
