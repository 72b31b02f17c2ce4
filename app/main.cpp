#include "app/AppShell.h"
#include "app/CommandLine.h"
#include "app/DisplayGuard.h"
#include "app/SignalWatch.h"
#include "desktop/SessionBusProbe.h"
#include "service/PlaybackService.h"
#include "ui/ToolkitSettings.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::chrono::milliseconds kSessionBusBound{2000};
}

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
    // A session bus that takes connections but does not answer (a stopped daemon) would hold the
    // start for the bus library's 25 s a call, the toolkit's own calls included: it is given a
    // bound, and then the program runs as it does without a bus. "disabled:" is an address the
    // bus library refuses at once, where an unset one would send it looking for another bus.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address && !tunaro::sessionBusAnswers(address, kSessionBusBound)) {
        std::fprintf(stderr, "tunaro: the session bus did not answer within %lld s, so this runs without it\n",
                     static_cast<long long>(kSessionBusBound.count() / 1000));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    tunaro::DisplayGuard displayGuard;
    tunaro::chooseToolkitSettings();
    QApplication application(toolkitArgc, toolkitArgv);
    displayGuard.disarm();
    tunaro::PlaybackService playback; // on the default ALSA device
    tunaro::AppShell shell(playback);
    const tunaro::SignalWatch endSignals([&shell](int) { shell.closeWindow(); });
    return shell.Run(commandLine.file, true);
}
