// Measures what the animated picture costs: the time for one frame (decode, compose, scale
// into the 94 x 72 rectangle of 图片框1 and draw it), and the CPU share of a shown picture box
// playing the animation for ten seconds. Prints figures; asserts nothing.
//
//   measure-picture [seconds]      (uses the offscreen platform unless QT_QPA_PLATFORM is set)

#include "AreaScaler.h"
#include "Assets.h"
#include "GifComposer.h"
#include "GiflibReader.h"
#include "PictureBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>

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
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QApplication app(argc, argv);

    measureFrameCost();

    NoHandlers sink;
    tunaro::PictureBox box(sink);
    box.resize(184, 72);
    box.setPicture(tunaro::animatedPicture());
    int frames = 0;
    QObject::connect(&box, &tunaro::PictureBox::frameChanged, [&] { ++frames; });
    box.show();

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::printf("shown picture box, %.1f s: %d frames reached the box (%.1f per second, "
                "77 per 3.40 s would be %.1f), CPU %.2f s = %.1f%% of one core\n",
                elapsed, frames, frames / elapsed, 77 / 3.40, cpu, 100 * cpu / elapsed);
    return 0;
}
