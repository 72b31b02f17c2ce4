// The program's start routine meeting a fatal error: it must show its error box, then end
// with -1. The box is dismissed here as a user would, and that is reported on stdout.
//   tunaro-failing-start                 a window description with a control nobody builds
//   tunaro-failing-start window-memory   no memory for the main window itself
//   tunaro-failing-start text-memory     no memory for the path 播放 reads from the edit box

#include "app/AppShell.h"
#include "service/PlaybackService.h"
#include "support/ModalWatch.h"
#include "testing/FakeAudioDevice.h"
#include "ui/ButtonControl.h"
#include "ui/ControlNames.h"
#include "ui/EditBoxControl.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Allocation failures on demand: the first allocation of exactly failOnceAt bytes, and every
// allocation of at least failFrom bytes. Qt's own texts and arrays come from malloc, so only
// the program's C++ allocations see these.
std::atomic<std::size_t> failOnceAt{0};
std::atomic<std::size_t> failFrom{0};

} // namespace

void* operator new(std::size_t size)
{
    std::size_t once = failOnceAt.load();
    const std::size_t from = failFrom.load();
    if ((once != 0 && size == once && failOnceAt.compare_exchange_strong(once, 0))
        || (from != 0 && size >= from))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// Every form that pairs with the plain delete comes from the same place, so nothing allocated
// by one is freed by another (the sanitizers' own allocator would otherwise see a mismatch).
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    tunaro::WindowDescription description = tunaro::mainWindowDescription();
    if (std::strcmp(mode, "") == 0)
        description.controls.front().kind = static_cast<tunaro::ControlKind>(99); // a kind nobody builds
    tunaro::PlaybackService playback(std::make_shared<tunaro::FakeAudioDevice::Controller>()->factory());
    tunaro::AppShell shell(playback, description);

    // Set up before an allocation is made to fail: its own allocations must not be the one.
    tunaro::testing::whenModalShows([](QWidget* modal) {
        failFrom = 0;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && !box->parentWidget() && box->icon() == QMessageBox::Critical
            && box->buttons().size() == 1) {
            std::puts("error box dismissed");
            std::fflush(stdout);
        }
        modal->close();
    });
    if (std::strcmp(mode, "window-memory") == 0) {
        failOnceAt = sizeof(tunaro::MainWindow);
    } else if (std::strcmp(mode, "text-memory") == 0) {
        // Once the window shows: a path of 1.5 M characters, and no C++ allocation of 1 MB or more.
        auto* driver = new QTimer(&application);
        QObject::connect(driver, &QTimer::timeout, [&shell, driver] {
            tunaro::MainWindow* window = shell.window();
            if (!window || !window->isVisible())
                return;
            driver->stop();
            window->control<tunaro::EditBoxControl>(tunaro::ControlName::PathBox)
                ->writeText(QString(3 * 512 * 1024, QLatin1Char('a')));
            failFrom = 1024 * 1024;
            window->control<tunaro::ButtonControl>(tunaro::ControlName::PlayButton)->click();
        });
        driver->start(20);
    }

    return shell.Run();
}
