// Measures what the animated picture costs: the time for one frame (decode, compose, scale
// into the 94 x 72 rectangle of 图片框1 and draw it), and the CPU share of a shown picture box
// playing the animation, first as a window of its own and then in the program's window, each
// for ten seconds, with the CPU and the wake-ups (voluntary context switches) of every thread.
// Prints figures; asserts nothing.
//
//   measure-picture [seconds] [--toolkit-defaults]
//
// It uses the offscreen platform unless QT_QPA_PLATFORM is set. It makes the toolkit settings
// the program makes (ToolkitSettings.h) unless --toolkit-defaults is given, which measures the
// box as it was without them (on X11: its pixels through shared memory).

#include "assets/Assets.h"
#include "picture/AreaScaler.h"
#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"
#include "ui/ControlNames.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ui/ToolkitSettings.h"
#include "ui/WindowDescription.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct NoHandlers final : tunaro::EventSink {
    tunaro::EventOutcome FireEvent(QObject*, int, std::span<const std::int32_t>) override
    {
        return {};
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one thread has used so far: CPU time (the scheduler's own count, in ns) and voluntary
// context switches, which are its wake-ups.
struct ThreadUse {
    QString name;
    double cpuNs = 0;
    double wakeUps = 0;
};

std::map<int, ThreadUse> threadUse()
{
    std::map<int, ThreadUse> threads;
    const QString taskDir = QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = taskDir + '/' + tid;
        const auto read = [&](const char* file) {
            QFile f(dir + '/' + QLatin1String(file));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        ThreadUse use;
        use.name = read("comm").trimmed();
        use.cpuNs = read("schedstat").section(' ', 0, 0).toDouble();
        for (const QString& line : read("status").split('\n')) {
            if (line.startsWith(QLatin1String("voluntary_ctxt_switches:")))
                use.wakeUps = line.section(':', 1).trimmed().toDouble();
        }
        threads[tid.toInt()] = use;
    }
    return threads;
}

// Runs the event loop for `ms` milliseconds; a loop of its own, as quitting the application's
// would close the windows.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `seconds` and prints the CPU share and wake-ups a second of every
// thread over that time, with the frames that reached the box. The first second, the window's
// showing and first paint, is left out.
void runShown(tunaro::PictureBox& box, int seconds, const char* what)
{
    runFor(1000);
    // Counted by the box, as frames that go straight onto the window never reach this thread.
    const std::uint64_t framesBefore = box.framesShown();
    const std::map<int, ThreadUse> before = threadUse();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const std::map<int, ThreadUse> after = threadUse();
    const auto frames = int(box.framesShown() - framesBefore);
    std::printf("%s, %.1f s: %d frames reached the box (%.1f per second, "
                "77 per 3.40 s would be %.1f), CPU %.2f s = %.1f%% of one core\n",
                what, elapsed, frames, frames / elapsed, 77 / 3.40, cpu, 100 * cpu / elapsed);
    double wakeUps = 0;
    for (const auto& [tid, use] : after) {
        const auto was = before.find(tid);
        const ThreadUse start = was != before.end() ? was->second : ThreadUse{};
        const double share = (use.cpuNs - start.cpuNs) / 1e7 / elapsed;
        const double perSecond = (use.wakeUps - start.wakeUps) / elapsed;
        wakeUps += perSecond;
        if (share >= 0.005 || perSecond >= 0.5)
            std::printf("  thread %-16s %5.2f%% of one core, %6.1f wake-ups a second\n",
                        qPrintable(use.name), share, perSecond);
    }
    std::printf("  all threads: %.1f wake-ups a second (%.2f a frame)\n", wakeUps,
                frames ? wakeUps * elapsed / frames : 0.0);
}

void measureFrameCost()
{
    const QByteArray picture = tunaro::animatedPicture();
    constexpr int frames = 77 * 10;
    const QRgb face = qRgb(0xef, 0xef, 0xef);

    tunaro::GifComposer decodeOnly(tunaro::GiflibReader::open(picture), face);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        decodeOnly.advance();
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6 / frames;

    tunaro::GifComposer composer(tunaro::GiflibReader::open(picture), face);
    QImage box(184, 72, QImage::Format_RGB32);
    const QRect target = tunaro::PictureBox::fitRect(box.size(), composer.size());
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        composer.advance();
        const QImage scaled = composer.canvas().copy().scaled(
            target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&box);
        painter.fillRect(box.rect(), face);
        painter.drawImage(target.topLeft(), scaled);
    }
    const double fullMs = double(timer.nsecsElapsed()) / 1e6 / frames;
    std::printf("one frame, mean of %d: decode + compose %.3f ms; with copy, smooth scale to "
                "94 x 72 and draw %.3f ms\n",
                frames, decodeMs, fullMs);

    // The scaling step alone, as the box did it before (a copy and QImage::scaled) and as it
    // does it now (the area-averaging scaler set up once, into an image it keeps), by the
    // thread's CPU clock, which other processes on a loaded machine do not inflate.
    const auto threadNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    double begun = threadNs();
    for (int i = 0; i < frames; ++i) {
        const QImage scaled = composer.canvas().copy().scaled(
            target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return;
    }
    const double qtMs = (threadNs() - begun) / 1e6 / frames;
    const tunaro::AreaScaler scaler(composer.size(), target.size());
    QImage into;
    begun = threadNs();
    for (int i = 0; i < frames; ++i)
        scaler.scale(composer.canvas(), into);
    const double areaMs = (threadNs() - begun) / 1e6 / frames;
    std::printf("scaling step alone (thread CPU): copy + QImage::scaled (smooth) %.3f ms; AreaScaler %.3f ms\n",
                qtMs, areaMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 10;
    bool toolkitDefaults = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--toolkit-defaults") == 0)
            toolkitDefaults = true;
        else
            seconds = std::max(1, std::atoi(argv[i]));
    }
    // As the program does, so that the box costs here what it costs there.
    if (!toolkitDefaults)
        tunaro::chooseToolkitSettings();
    QApplication app(argc, argv);

    measureFrameCost();

    NoHandlers sink;
    {
        tunaro::PictureBox box(sink);
        box.resize(184, 72);
        box.setPicture(tunaro::animatedPicture());
        box.show();
        runShown(box, seconds, "shown picture box");
    }

    // The box where the program shows it: a child among the window's other controls.
    const std::unique_ptr<tunaro::MainWindow> window(
        tunaro::MainWindow::create(tunaro::mainWindowDescription(), sink));
    auto* const box = window ? window->control<tunaro::PictureBox>(tunaro::ControlName::Picture)
                             : nullptr;
    if (!box)
        return 1;
    window->showControls();
    window->showAtPlace();
    runShown(*box, seconds, "picture box in the program's window");
    return 0;
}
