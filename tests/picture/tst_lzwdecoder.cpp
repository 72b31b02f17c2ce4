// The image decoding of the GIF reader: indices written by giflib's encoder come back exactly,
// whatever the colour depth, size or content (long runs, noise that fills the code table and
// makes the encoder start it again), and data cut short fails instead of inventing pixels.

#include "picture/GiflibReader.h"

#include <gif_lib.h>

#include <QTest>

#include <random>
#include <vector>

using namespace tunaro;

namespace {

int appendBytes(GifFileType* gif, const GifByteType* bytes, int count)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
    return count;
}

// One image of the given indices (row after row), with a colour table of 2^bits entries.
QByteArray encode(QSize size, int bits, const std::vector<std::uint8_t>& indices, bool interlaced)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    std::vector<GifColorType> colours(std::size_t(1) << bits);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifPutScreenDesc(gif, size.width(), size.height(), bits, 0, map);
    EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), interlaced, nullptr);
    std::vector<int> order;
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        static constexpr int start[] = {0, 4, 2, 1};
        static constexpr int step[] = {8, 8, 4, 2};
        for (int y = interlaced ? start[pass] : 0; y < size.height(); y += interlaced ? step[pass] : 1)
            order.push_back(y);
    }
    for (int y : order) {
        std::vector<GifPixelType> line(indices.begin() + y * size.width(), indices.begin() + (y + 1) * size.width());
        EGifPutLine(gif, line.data(), size.width());
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

// The rows the reader delivers, in place; false when it failed.
bool decode(const QByteArray& data, QSize size, std::vector<std::uint8_t>& indices, int* rows = nullptr)
{
    indices.assign(std::size_t(size.width() * size.height()), 0xee);
    auto reader = GiflibReader::open(data);
    if (!reader || reader->nextBlock() != GifReader::Block::Image)
        return false;
    return reader->readRows([&](int y, std::span<const std::uint8_t> row) {
        std::copy(row.begin(), row.end(), indices.begin() + y * size.width());
        if (rows)
            ++*rows;
        return true;
    });
}

} // namespace

class TestLzwDecoder : public QObject {
    Q_OBJECT
private slots:
    void indicesComeBackExactly_data();
    void indicesComeBackExactly();
    void dataCutShortFails();
};

void TestLzwDecoder::indicesComeBackExactly_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("interlaced");
    QTest::newRow("two colours, noise") << QSize(61, 17) << 1 << "noise" << false;
    QTest::newRow("four colours, one colour") << QSize(300, 200) << 2 << "flat" << false;
    QTest::newRow("16 colours, runs longer than a row") << QSize(37, 90) << 4 << "runs" << false;
    QTest::newRow("256 colours, noise past a full table") << QSize(340, 258) << 8 << "noise" << false;
    QTest::newRow("256 colours, gradient, interlaced") << QSize(340, 258) << 8 << "gradient" << true;
    QTest::newRow("one pixel") << QSize(1, 1) << 8 << "noise" << false;
}

void TestLzwDecoder::indicesComeBackExactly()
{
    QFETCH(QSize, size);
    QFETCH(int, bits);
    QFETCH(QString, content);
    QFETCH(bool, interlaced);
    std::mt19937 random(42);
    std::vector<std::uint8_t> indices(std::size_t(size.width() * size.height()));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const int x = int(i) % size.width();
        const int y = int(i) / size.width();
        const int value = content == "noise" ? int(random())
                        : content == "flat"  ? 3
                        : content == "runs"  ? int(i / 150)
                                             : x / 3 + y;
        indices[i] = std::uint8_t(value & ((1 << bits) - 1));
    }
    std::vector<std::uint8_t> decoded;
    QVERIFY(decode(encode(size, bits, indices, interlaced), size, decoded));
    QVERIFY(decoded == indices);
}

void TestLzwDecoder::dataCutShortFails()
{
    const QSize size(64, 64);
    std::vector<std::uint8_t> indices(std::size_t(size.width() * size.height()));
    std::mt19937 random(7);
    for (auto& index : indices)
        index = std::uint8_t(random());
    const QByteArray whole = encode(size, 8, indices, false);
    std::vector<std::uint8_t> decoded;
    // Cut in the middle of the image data: the rows before the cut come, right; then it fails,
    // and the row the cut falls in is not delivered.
    int rows = 0;
    QVERIFY(!decode(whole.left(whole.size() / 2), size, decoded, &rows));
    QVERIFY2(rows >= 10 && rows < size.height(), qPrintable(QString::number(rows)));
    const std::size_t delivered = std::size_t(rows * size.width());
    QVERIFY(std::equal(decoded.begin(), decoded.begin() + delivered, indices.begin()));
    QVERIFY(std::all_of(decoded.begin() + delivered, decoded.end(), [](std::uint8_t v) { return v == 0xee; }));
}

QTEST_GUILESS_MAIN(TestLzwDecoder)
#include "tst_lzwdecoder.moc"
