/*
 * Turns the bus's Raise and Quit calls into the matching MediaControl commands, run on the control
 * given at construction.
 */
#include "desktop/MprisRoot.h"

#include "desktop/MediaControl.h"

namespace tunaro {

MprisRoot::MprisRoot(QObject* host, MediaControl& control)
    : QDBusAbstractAdaptor(host), m_control(control)
{
}

void MprisRoot::Raise() { m_control.runCommand(MediaControl::Command::Raise); }

void MprisRoot::Quit() { m_control.runCommand(MediaControl::Command::Quit); }

} // namespace tunaro
