// The picture and the icon built into the program have the shape the window expects.

#include "assets/Assets.h"

#include <QTest>

#include <gif_lib.h>

#include <cstring>

using namespace tunaro;

namespace {

// libgif's input callback: it serves bytes from the QByteArray given as UserData to DGifOpen and
// removes what it hands out, so each call continues where the last one stopped.
int readFromArray(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* rest = static_cast<QByteArray*>(gif->UserData);
    // Clamped to what is left: a request for 10 bytes with 4 remaining copies 4 and empties the
    // array, and later calls return 0.
    const int n = std::min<int>(count, int(rest->size()));
    std::memcpy(buffer, rest->constData(), std::size_t(n));
    rest->remove(0, n);
    return n;
}

} // namespace

class TestGifAsset : public QObject {
    Q_OBJECT
private slots:
    void pictureHasTheShippedShape();
    void iconIsOpaque32By32();
};

void TestGifAsset::pictureHasTheShippedShape()
{
    const QByteArray picture = animatedPicture();
    QVERIFY(picture.startsWith("GIF89a"));

    // The test reads the whole file at once; the program never does.
    QByteArray rest = picture;
    int error = 0;
    GifFileType* gif = DGifOpen(&rest, readFromArray, &error);
    QVERIFY(gif);
    // Closes the decoder on every exit, including the early return of a failed check.
    const auto closeGif = qScopeGuard([&] { DGifCloseFile(gif, &error); });
    // Reads every frame into SavedImages, which all the checks below walk.
    QCOMPARE(DGifSlurp(gif), GIF_OK);

    QCOMPARE(gif->SWidth, 340);
    QCOMPARE(gif->SHeight, 258);
    QVERIFY(gif->SColorMap);
    QCOMPARE(gif->SColorMap->ColorCount, 64);
    QCOMPARE(gif->SBackGroundColor, 34);

    // One delay per frame, 77 in all, in the GIF unit of hundredths of a second.
    const QList<int> expectedDelays = {
        5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 4, 6, 4, 4, 4, 5, 4, 4, 4, 4, 4, 6, 4, 5, 4, 5,
        4, 5, 4, 5, 4, 5, 4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 5, 4, 5,
        4, 5, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5};
    QCOMPARE(gif->ImageCount, 77);
    QList<int> delays;
    bool laterFramesUseTransparency = false;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& desc = image.ImageDesc;
        QCOMPARE(QRect(desc.Left, desc.Top, desc.Width, desc.Height), QRect(0, 0, 340, 258));
        // With no local colour map, every frame draws from the 64-colour global palette.
        QVERIFY(!desc.ColorMap);
        QVERIFY(!desc.Interlace);

        GraphicsControlBlock control{};
        QCOMPARE(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        // Each frame is left in place, so a later frame's transparent pixels let the earlier
        // frames show through.
        QCOMPARE(control.DisposalMode, DISPOSE_DO_NOT);
        QCOMPARE(control.TransparentColor, 62);
        delays << control.DelayTime;

        // One byte per pixel, since each frame covers the full screen and is not interlaced: 340 ×
        // 258 = 87720 bytes.
        const std::size_t pixels = 340 * 258;
        const bool has62 = std::memchr(image.RasterBits, 62, pixels) != nullptr;
        // The first frame has nothing beneath it, so it must be fully opaque; at least one later
        // frame must actually use index 62.
        if (i == 0)
            QVERIFY2(!has62, "the first frame has no transparent pixel");
        else
            laterFramesUseTransparency = laterFramesUseTransparency || has62;
    }
    QCOMPARE(delays, expectedDelays);
    QVERIFY(laterFramesUseTransparency);

    // The loop extension comes before the first frame: "NETSCAPE2.0", then 1 and a count of 0.
    const SavedImage& first = gif->SavedImages[0];
    bool loopForEver = false;
    // Stops one block early so that next always exists.
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = first.ExtensionBlocks[i];
        const ExtensionBlock& next = first.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11
            && std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3
            && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0)
            loopForEver = true;
    }
    QVERIFY(loopForEver);
}

// The icon must offer 32×32, and every pixel at that size must have alpha 255.
void TestGifAsset::iconIsOpaque32By32()
{
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    // Converted to a QImage so that its pixels can be read one by one.
    const QImage image = icon.pixmap(32, 32).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 255);
    }
}

QTEST_MAIN(TestGifAsset)
#include "tst_gifasset.moc"
