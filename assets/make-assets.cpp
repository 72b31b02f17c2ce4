// Writes the program's embedded assets: the animated picture (a GIF89a of 340 x 258 pixels,
// 77 frames, 64 colours), the 32 x 32 program icon (PNG), and a C++ source that holds both
// as byte arrays so the program reads no file at start-up; and, for the desktop's menus and
// software centres, the same icon drawn at other sizes.
//
//   make-assets PICTURE.gif ICON.png EMBEDDED.cpp [SIZE ICON-SIZE.png]...
//
// The output depends on nothing but this source (and the Qt raster engine it draws with), so two
// runs give the same bytes.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QBuffer>

#include <gif_lib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWidth = 340;
constexpr int kHeight = 258;
constexpr int kColours = 64;
constexpr int kBackgroundIndex = 34;
constexpr int kTransparentIndex = 62;
// Hundredths of a second; they add up to 340, one cycle of 3.40 s.
constexpr std::array<int, 77> kDelays = {
    5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 4, 6, 4, 4, 4, 5, 4, 4, 4, 4, 4, 6, 4, 5, 4, 5,
    4, 5, 4, 5, 4, 5, 4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 5, 4, 5,
    4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5};
constexpr double kTau = 2 * std::numbers::pi;

const QColor kBackground(0x14, 0x1a, 0x33);

// Colours the drawing uses; every one of them is also blended half-way with the background so
// that anti-aliased edges find a close entry.
const std::vector<QColor> kBaseColours = {
    QColor(0x0d, 0x0d, 0x0d), QColor(0x26, 0x26, 0x2a), QColor(0x3c, 0x3c, 0x44),
    QColor(0x5a, 0x5a, 0x66), QColor(0x8a, 0x8a, 0x99), QColor(0xc0, 0x39, 0x2b),
    QColor(0xe8, 0x70, 0x5f), QColor(0xf5, 0xe6, 0xc8), QColor(0x7a, 0x1f, 0x17),
    QColor(0xb0, 0xb0, 0xb8), QColor(0x70, 0x70, 0x78), QColor(0x2e, 0xcc, 0x71),
    QColor(0xf1, 0xc4, 0x0f), QColor(0xe6, 0x7e, 0x22), QColor(0xe7, 0x4c, 0x3c),
    QColor(0x1e, 0x33, 0x28), QColor(0x3a, 0x35, 0x20), QColor(0x3a, 0x2a, 0x1e),
    QColor(0x3a, 0x1f, 0x22), QColor(0x48, 0xc9, 0xf0), QColor(0x2a, 0x7f, 0xa0),
    QColor(0xc8, 0x6b, 0xfa), QColor(0x7a, 0x45, 0xa0), QColor(0xff, 0xff, 0xff),
    QColor(0x1a, 0x1a, 0x1e),
};

QColor blend(const QColor& a, const QColor& b, double t)
{
    return QColor(int(std::lround(a.red() * (1 - t) + b.red() * t)),
                  int(std::lround(a.green() * (1 - t) + b.green() * t)),
                  int(std::lround(a.blue() * (1 - t) + b.blue() * t)));
}

std::vector<QColor> makePalette()
{
    std::vector<QColor> drawn;
    for (const QColor& c : kBaseColours)
        drawn.push_back(c);
    for (const QColor& c : kBaseColours)
        drawn.push_back(blend(c, kBackground, 0.5));
    // The rest: greys for the record's grooves and shine.
    for (int i = 0; drawn.size() < kColours - 2; ++i)
        drawn.push_back(blend(QColor(0x0d, 0x0d, 0x0d), QColor(0x8a, 0x8a, 0x99), (i + 0.5) / 12));

    std::vector<QColor> palette(kColours);
    palette[kBackgroundIndex] = kBackground;
    palette[kTransparentIndex] = QColor(0xff, 0x00, 0xff); // never drawn: marks "unchanged"
    std::size_t next = 0;
    for (int i = 0; i < kColours; ++i) {
        if (i != kBackgroundIndex && i != kTransparentIndex)
            palette[i] = drawn[next++];
    }
    return palette;
}

// One frame at a point of the cycle (0 <= phase < 1); every motion makes a whole number of
// turns per cycle, so the last frame leads smoothly into the first.
QImage drawFrame(double phase)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The record, turning twice a cycle.
    const QPointF centre(98, 122);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0d, 0x0d, 0x0d));
    p.drawEllipse(centre, 86, 86);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x26, 0x26, 0x2a), 1));
    for (int r = 34; r <= 80; r += 5)
        p.drawEllipse(centre, r, r);
    const double turn = phase * 2 * 360;
    for (int side = 0; side < 2; ++side) {
        QPainterPath shine;
        shine.moveTo(centre);
        shine.arcTo(QRectF(centre.x() - 82, centre.y() - 82, 164, 164), -turn + side * 180, 28);
        shine.closeSubpath();
        p.fillPath(shine, QColor(0x3c, 0x3c, 0x44));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(centre, 28, 28);
    p.setBrush(QColor(0x7a, 0x1f, 0x17));
    p.drawEllipse(centre, 11, 11);
    const double a = -kTau * 2 * phase;
    p.setBrush(QColor(0xf5, 0xe6, 0xc8));
    p.drawEllipse(centre + QPointF(18 * std::cos(a), 18 * std::sin(a)), 4, 4);
    p.setBrush(kBackground);
    p.drawEllipse(centre, 3, 3);

    // The tone arm, resting on the record.
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb8), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(186, 26), QPointF(166, 120));
    p.drawLine(QPointF(166, 120), QPointF(146, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x70, 0x70, 0x78));
    p.drawEllipse(QPointF(186, 26), 9, 9);
    p.setBrush(QColor(0xb0, 0xb0, 0xb8));
    p.drawRect(QRectF(140, 146, 12, 8));

    // The equaliser: eight bars of lit and unlit segments.
    constexpr int segments = 14;
    const std::array<QColor, 4> lit = {QColor(0x2e, 0xcc, 0x71), QColor(0xf1, 0xc4, 0x0f),
                                       QColor(0xe6, 0x7e, 0x22), QColor(0xe7, 0x4c, 0x3c)};
    const std::array<QColor, 4> unlit = {QColor(0x1e, 0x33, 0x28), QColor(0x3a, 0x35, 0x20),
                                         QColor(0x3a, 0x2a, 0x1e), QColor(0x3a, 0x1f, 0x22)};
    for (int bar = 0; bar < 8; ++bar) {
        const double level = 0.5 + 0.28 * std::sin(kTau * ((bar % 3 + 2) * phase + bar * 0.37))
                             + 0.18 * std::sin(kTau * ((bar * 5 % 7 + 3) * phase + bar * 0.11));
        const int litSegments = std::clamp(int(std::lround(level * segments)), 1, segments);
        for (int s = 0; s < segments; ++s) {
            const int band = s < 6 ? 0 : s < 10 ? 1 : s < 12 ? 2 : 3;
            p.fillRect(QRect(206 + bar * 16, 180 - s * 9, 12, 7),
                       s < litSegments ? lit[band] : unlit[band]);
        }
    }

    // Two sound waves running along the bottom.
    for (int wave = 0; wave < 2; ++wave) {
        QPainterPath path;
        for (int x = 0; x <= kWidth; x += 2) {
            const double envelope = 0.55 + 0.45 * std::sin(kTau * (x / double(kWidth) + phase));
            const double y = 232 + (wave ? -1 : 1) * 13 * envelope
                                       * std::sin(kTau * (x / 68.0 - (wave ? 3 : 2) * phase));
            if (x == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.strokePath(path, QPen(wave ? QColor(0xc8, 0x6b, 0xfa) : QColor(0x48, 0xc9, 0xf0), 2));
    }
    p.end();
    return image;
}

// Maps a true-colour frame onto palette indices (never the transparent one).
std::vector<GifByteType> toIndices(const QImage& image, const std::vector<QColor>& palette)
{
    std::unordered_map<QRgb, GifByteType> nearest;
    std::vector<GifByteType> indices(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb rgb = row[x] | 0xff000000u;
            auto found = nearest.find(rgb);
            if (found == nearest.end()) {
                int best = kBackgroundIndex;
                long bestDistance = -1;
                for (int i = 0; i < kColours; ++i) {
                    if (i == kTransparentIndex)
                        continue;
                    const long dr = qRed(rgb) - palette[i].red();
                    const long dg = qGreen(rgb) - palette[i].green();
                    const long db = qBlue(rgb) - palette[i].blue();
                    const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    if (bestDistance < 0 || distance < bestDistance) {
                        best = i;
                        bestDistance = distance;
                    }
                }
                found = nearest.emplace(rgb, GifByteType(best)).first;
            }
            indices[std::size_t(y) * kWidth + x] = found->second;
        }
    }
    return indices;
}

bool writePicture(const char* path)
{
    const std::vector<QColor> palette = makePalette();
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    if (!gif)
        return false;
    EGifSetGifVersion(gif, true);

    std::vector<GifColorType> colours(kColours);
    for (int i = 0; i < kColours; ++i)
        colours[i] = GifColorType{GifByteType(palette[i].red()), GifByteType(palette[i].green()),
                                  GifByteType(palette[i].blue())};
    ColorMapObject* map = GifMakeMapObject(kColours, colours.data());
    bool ok = map && EGifPutScreenDesc(gif, kWidth, kHeight, 6, kBackgroundIndex, map) == GIF_OK;
    GifFreeMapObject(map);

    // Loop count 0: play for ever.
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
         && EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_OK
         && EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK
         && EGifPutExtensionTrailer(gif) == GIF_OK;

    std::vector<GifByteType> previous;
    int elapsed = 0;
    for (std::size_t frame = 0; ok && frame < kDelays.size(); ++frame) {
        std::vector<GifByteType> indices = toIndices(drawFrame(elapsed / 340.0), palette);
        elapsed += kDelays[frame];
        std::vector<GifByteType> written = indices;
        if (!previous.empty()) {
            for (std::size_t i = 0; i < written.size(); ++i) {
                if (indices[i] == previous[i])
                    written[i] = kTransparentIndex;
            }
        }
        previous = std::move(indices);

        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = kDelays[frame];
        control.TransparentColor = kTransparentIndex;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK
             && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < kHeight; ++y)
            ok = EGifPutLine(gif, written.data() + std::size_t(y) * kWidth, kWidth) == GIF_OK;
    }
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// Drawn on a 32-unit grid, scaled to size pixels: at 32 the window's own icon.
QImage drawIcon(int size)
{
    QImage icon(size, size, QImage::Format_RGB32);
    icon.fill(kBackground);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0d, 0x0d, 0x0d));
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3c, 0x3c, 0x44), 1));
    p.drawEllipse(QPointF(16, 16), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(QPointF(16, 16), 5.5, 5.5);
    p.setBrush(QColor(0xf5, 0xe6, 0xc8));
    p.drawEllipse(QPointF(16, 16), 1.5, 1.5);
    p.end();
    return icon;
}

bool readFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return bool(in);
}

// A string literal of hex escapes compiles far faster than a list of numbers.
void writeArray(std::ostream& out, const char* name, const std::string& bytes)
{
    out << "extern const char " << name << "[] =\n";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); i += 64) {
        out << "    \"";
        for (std::size_t j = i; j < std::min(bytes.size(), i + 64); ++j) {
            const auto byte = static_cast<unsigned char>(bytes[j]);
            out << "\\x" << digits[byte >> 4] << digits[byte & 15];
        }
        out << "\"\n";
    }
    out << "    \"\";\n";
    out << "extern const std::size_t " << name << "Size = " << bytes.size() << ";\n";
}

bool writeEmbedded(const char* path, const std::string& picture, const std::string& icon)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "// Generated by make-assets; do not edit.\n#include <cstddef>\n\n"
           "namespace tunaro::assetdata {\n\n";
    writeArray(out, "kPicture", picture);
    out << "\n";
    writeArray(out, "kIcon", icon);
    out << "\n} // namespace tunaro::assetdata\n";
    return bool(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: make-assets PICTURE.gif ICON.png EMBEDDED.cpp [SIZE ICON-SIZE.png]...\n");
        return 2;
    }
    if (!writePicture(argv[1])) {
        std::fprintf(stderr, "make-assets: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!drawIcon(32).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make-assets: cannot write %s\n", argv[2]);
        return 1;
    }
    for (int i = 4; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024 || !drawIcon(size).save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "make-assets: cannot write a %s-pixel icon to %s\n", argv[i], argv[i + 1]);
            return 1;
        }
    }
    std::string picture;
    std::string icon;
    if (!readFile(argv[1], picture) || !readFile(argv[2], icon)
        || !writeEmbedded(argv[3], picture, icon)) {
        std::fprintf(stderr, "make-assets: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
