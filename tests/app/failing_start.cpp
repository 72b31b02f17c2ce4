// The program's start routine with a window that cannot be built: it must show its error box,
// then end with -1. The box is dismissed here as a user would, and that is reported on stdout.

#include "AppShell.h"
#include "ModalWatch.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    tunaro::WindowDescription broken = tunaro::mainWindowDescription();
    broken.controls.front().kind = static_cast<tunaro::ControlKind>(99); // a kind nobody builds
    tunaro::AppShell shell(broken);
    tunaro::testing::whenModalShows([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && !box->parentWidget() && box->icon() == QMessageBox::Critical
            && box->buttons().size() == 1) {
            std::puts("error box dismissed");
            std::fflush(stdout);
        }
        modal->close();
    });
    return shell.Run();
}
