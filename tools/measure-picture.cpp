// Measures what the animated picture costs: the time for one frame (decode, compose, scale
// into the 94 x 72 rectangle of 图片框1 and draw it), and the CPU share of a shown picture box
// playing the animation, first as a window of its own and then in the program's window, each
// for the seconds given (10 by default), with the CPU and the wake-ups (voluntary context
// switches) of every thread.
// Prints figures; asserts nothing.
//
//   measure-picture [seconds] [--toolkit-defaults]
//
// It uses the offscreen platform unless QT_QPA_PLATFORM is set. It makes the toolkit settings
// the program makes (ToolkitSettings.h) unless --toolkit-defaults is given, which measures the
// box as it was without them (on X11: its pixels through shared memory).

#include "CpuTime.h"
#include "NoHandlers.h"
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
#include <QCommandLineParser>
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

using tunaro::NoHandlers;
using tunaro::processCpuSeconds;
using tunaro::threadCpuNs;

// What one thread has used so far: CPU time (the scheduler's count, in ns) and voluntary context
// switches (its wake-ups), from /proc/self/task rather than pidstat: only this process knows when
// a phase begins, and pidstat's tick-based percentages round the animation thread's share away.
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
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double cpu = processCpuSeconds() - cpuBefore;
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
    double begun = threadCpuNs();
    for (int i = 0; i < frames; ++i) {
        const QImage scaled = composer.canvas().copy().scaled(
            target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return;
    }
    const double qtMs = (threadCpuNs() - begun) / 1e6 / frames;
    const tunaro::AreaScaler scaler(composer.size(), target.size());
    QImage into;
    begun = threadCpuNs();
    for (int i = 0; i < frames; ++i)
        scaler.scale(composer.canvas(), into);
    const double areaMs = (threadCpuNs() - begun) / 1e6 / frames;
    std::printf("scaling step alone (thread CPU): copy + QImage::scaled (smooth) %.3f ms; AreaScaler %.3f ms\n",
                qtMs, areaMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Read before the application exists: the toolkit settings must be made before it is.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription("What the animated picture costs, per frame and in CPU share.");
    parser.addHelpOption();
    const QCommandLineOption defaultsOption("toolkit-defaults", "Measure without the program's toolkit settings.");
    parser.addOption(defaultsOption);
    parser.addPositionalArgument("seconds", "How long each phase runs (default 10).", "[seconds]");
    // With no application yet, the parser cannot name the program itself.
    const QString help = parser.helpText().replace("<executable_name>", "measure-picture");
    if (!parser.parse(arguments) || parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "measure-picture: %s\n%s",
                     qPrintable(parser.errorText().isEmpty() ? "one number of seconds at most" : parser.errorText()),
                     qPrintable(help));
        return 2;
    }
    if (parser.isSet("help")) {
        std::printf("%s", qPrintable(help));
        return 0;
    }
    const int seconds = parser.positionalArguments().isEmpty() ? 10 : std::max(1, parser.positionalArguments().front().toInt());
    // As the program does, so that the box costs here what it costs there.
    if (!parser.isSet(defaultsOption))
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
