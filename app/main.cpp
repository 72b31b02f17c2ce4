#include "AppShell.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    tunaro::AppShell shell;
    return shell.Run();
}
