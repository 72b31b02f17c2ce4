// Writes small GIFs for the GIF fuzz target into the folder given: every block kind the reader
// handles (control blocks or none, each disposal method, transparency, interlacing, frames
// that reach past the screen) in inputs of a few hundred bytes.

#include "support/GifFixture.h"

#include <QFile>

#include <cstdio>

using tunaro::fixture::Frame;
using tunaro::fixture::makeGif;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-gif-seeds FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const struct {
        const char* name;
        QByteArray gif;
    } seeds[] = {
        {"still", makeGif({2, 2}, {Frame{{0, 0, 2, 2}, "RGBW", 0}})},
        {"two-frames", makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RG", 3}, Frame{{0, 0, 2, 1}, "BB", 4}})},
        {"every-block",
         makeGif({6, 5}, {Frame{{0, 0, 6, 5}, "RGBWRGBWRGBWRGBWRGBWRGBWRGBWRG", 2, 1, 3},
                          Frame{{1, 1, 3, 4}, "GGGBBBWWWRRR", 0, 2, 3, false, true},
                          Frame{{4, 2, 4, 4}, "RRRRGGGGBBBBWWWW", 3, 3},
                          Frame{{0, 0, 2, 2}, "BGRW", 0, 0, -1, false}})},
        {"disposal-2-and-3",
         makeGif({3, 1}, {Frame{{0, 0, 3, 1}, "RRR", 1}, Frame{{1, 0, 1, 1}, "B", 1, 2},
                          Frame{{0, 0, 1, 1}, "G", 1, 3}})},
        {"interlaced",
         makeGif({3, 9}, {Frame{{0, 0, 3, 9}, "RGBWRGBWRGBWRGBWRGBWRGBWRGB", 5, 1, -1, true, true}})},
        {"past-the-edges", makeGif({2, 2}, {Frame{{1, 1, 3, 3}, "RGBWRGBWR", 1}, Frame{{0, 0, 1, 1}, "G", 0}})},
    };
    for (const auto& seed : seeds) {
        QFile file(folder + '/' + seed.name + ".gif");
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.gif) != seed.gif.size()) {
            std::fprintf(stderr, "make-gif-seeds: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
