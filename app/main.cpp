#include "app/AppShell.h"
#include "app/CommandLine.h"
#include "app/DisplayGuard.h"
#include "service/PlaybackService.h"
#include "ui/ToolkitSettings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    const tunaro::CommandLine commandLine = tunaro::CommandLine::parse(argc, argv);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "tunaro: %s (usage: tunaro [FILE])\n", qPrintable(commandLine.error));
        return tunaro::CommandLine::kUsageExitCode;
    }
    // The toolkit gets the program's name only, so none of its own options takes effect.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    tunaro::chooseToolkitSettings();
    tunaro::DisplayGuard displayGuard;
    QApplication application(toolkitArgc, toolkitArgv);
    displayGuard.disarm();
    tunaro::PlaybackService playback; // on the default ALSA device
    tunaro::AppShell shell(playback);
    return shell.Run(commandLine.file, true);
}
