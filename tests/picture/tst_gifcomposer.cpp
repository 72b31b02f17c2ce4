// Frame order, delays and canvas composition of the GIF reader and composer, on small GIFs
// written by giflib's encoder, and what damaged data does to them.

#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"
#include "support/GifFixture.h"

#include <QTest>

#include <random>

using namespace tunaro;
using fixture::Frame;
using fixture::makeGif;

namespace {

GifComposer composerFor(const QByteArray& data)
{
    return GifComposer(GiflibReader::open(data), fixture::kBackground);
}

// "delay:canvas" for each of the next `count` frames; "stop" when the composer gives up.
QStringList play(GifComposer& composer, int count)
{
    QStringList shown;
    for (int i = 0; i < count; ++i) {
        const std::optional<int> delay = composer.advance();
        if (!delay) {
            shown << "stop";
            break;
        }
        shown << QString::number(*delay) + ':' + fixture::canvasText(composer.canvas());
    }
    return shown;
}

QByteArray twoFrames()
{
    return makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RG", 3}, Frame{{0, 0, 2, 1}, "BB", 4}});
}

} // namespace

class TestGifComposer : public QObject {
    Q_OBJECT
private slots:
    void composition_data();
    void composition();
    void refusesWhatIsNotAGif_data();
    void refusesWhatIsNotAGif();
    void damagedDataStartsAgainFromTheFirstFrame_data();
    void damagedDataStartsAgainFromTheFirstFrame();
    void stopsWhenNoFrameCanBeRead_data();
    void stopsWhenNoFrameCanBeRead();
    void tellsAStillPictureFromAnAnimation();
    void survivesRandomDamage();
};

void TestGifComposer::composition_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QStringList>("expected");

    // 'W' (index 3) is the transparent colour wherever transparency is on.
    QTest::newRow("transparency over frames left in place, then round again")
        << makeGif({3, 2}, {Frame{{0, 0, 3, 2}, "RGBWRG", 2, 1, 3},
                            Frame{{1, 0, 2, 2}, "WBGW", 3, 1, 3}})
        << QStringList{"20:RGB|.RG", "30:RGB|.GG", "20:RGB|.RG", "30:RGB|.GG"};

    for (int disposal : {2, 3}) {
        QTest::addRow("disposal %d puts back what the frame covered", disposal)
            << makeGif({3, 1}, {Frame{{0, 0, 3, 1}, "RRR", 1},
                                Frame{{1, 0, 1, 1}, "B", 1, disposal},
                                Frame{{0, 0, 1, 1}, "G", 1}})
            << QStringList{"10:RRR", "10:RBR", "10:GRR", "10:RRR"};
    }

    // The third and fourth frames have no control block: they keep the 70 ms and the
    // transparency of the second, but not its disposal method 2 (or (0,0) would go back to R).
    QTest::newRow("zero delay, frames without a control block")
        << makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RR", 0},
                            Frame{{1, 0, 1, 1}, "G", 7, 2, 3},
                            Frame{{0, 0, 1, 1}, "B", 0, 0, -1, false},
                            Frame{{1, 0, 1, 1}, "W", 0, 0, -1, false}})
        << QStringList{"50:RR", "70:RG", "70:BR", "70:BR", "50:RR"};

    QTest::newRow("interlaced rows land in display order")
        << makeGif({1, 10}, {Frame{{0, 0, 1, 10}, "RGBWRGBWRG", 1, 1, -1, true, true}})
        << QStringList{"10:R|G|B|W|R|G|B|W|R|G"};

    QTest::newRow("a frame reaching past the screen is cut at its edges")
        << makeGif({2, 2}, {Frame{{0, 0, 2, 2}, "RRRR", 1},
                            Frame{{1, 1, 3, 3}, "GGGGGGGGG", 1}})
        << QStringList{"10:RR|RR", "10:RR|RG"};
}

void TestGifComposer::composition()
{
    QFETCH(QByteArray, gif);
    QFETCH(QStringList, expected);
    GifComposer composer = composerFor(gif);
    QVERIFY(composer.isValid());
    QCOMPARE(play(composer, int(expected.size())), expected);
}

void TestGifComposer::refusesWhatIsNotAGif_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray gif = twoFrames();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("other signature") << QByteArray("GIF88a").append(gif.mid(6));
    QTest::newRow("not a gif") << QByteArray("\x89PNG\r\n\x1a\n....................", 28);
    QTest::newRow("13 bytes") << gif.left(13);
    QTest::newRow("colour table cut short") << gif.left(16);
}

void TestGifComposer::refusesWhatIsNotAGif()
{
    QFETCH(QByteArray, data);
    QVERIFY(!GiflibReader::open(data));
    QVERIFY(!composerFor(data).isValid());
    QVERIFY(!composerFor(data).advance());
    QVERIFY(composerFor(data).atEnd());
}

void TestGifComposer::damagedDataStartsAgainFromTheFirstFrame_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QStringList>("expected");
    const QByteArray gif = twoFrames();
    QVERIFY(gif.endsWith(';'));
    const QByteArray withoutTrailer = gif.chopped(1);
    const QStringList both = {"30:RG", "40:BB", "30:RG", "40:BB"};
    QTest::newRow("zero byte for the trailer") << withoutTrailer + '\0' << both;
    QTest::newRow("unknown block") << withoutTrailer + "x" << both;
    QTest::newRow("no trailer") << withoutTrailer << both;
    // The second frame's image data ends in the middle: only the first can be shown.
    QTest::newRow("second frame cut short") << gif.chopped(4)
                                            << QStringList{"30:RG", "30:RG", "30:RG"};
}

void TestGifComposer::damagedDataStartsAgainFromTheFirstFrame()
{
    QFETCH(QByteArray, gif);
    QFETCH(QStringList, expected);
    GifComposer composer = composerFor(gif);
    QCOMPARE(play(composer, int(expected.size())), expected);
}

void TestGifComposer::stopsWhenNoFrameCanBeRead_data()
{
    QTest::addColumn<QByteArray>("gif");
    const QByteArray one = makeGif({4, 4}, {Frame{{0, 0, 4, 4}, "RGBWRGBWRGBWRGBW", 1}});
    QTest::newRow("first frame cut short") << one.chopped(4);
    QTest::newRow("no image at all") << makeGif({4, 4}, {});
    QTest::newRow("screen too big to hold")
        << makeGif({65535, 65535}, {Frame{{0, 0, 1, 1}, "R", 1}});
}

void TestGifComposer::stopsWhenNoFrameCanBeRead()
{
    QFETCH(QByteArray, gif);
    GifComposer composer = composerFor(gif);
    // Asked again and again, it must keep saying no rather than loop over the data.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!composer.advance());
}

void TestGifComposer::tellsAStillPictureFromAnAnimation()
{
    GifComposer still = composerFor(makeGif({2, 1}, {Frame{{0, 0, 2, 1}, "RG", 0}}));
    QVERIFY(still.advance());
    QVERIFY(still.atEnd());

    GifComposer animation = composerFor(twoFrames());
    QVERIFY(animation.advance());
    QVERIFY(!animation.atEnd());
}

void TestGifComposer::survivesRandomDamage()
{
    // Every kind of block the reader handles, then bytes changed or cut at random places.
    const QByteArray gif = makeGif(
        {6, 5}, {Frame{{0, 0, 6, 5}, "RGBWRGBWRGBWRGBWRGBWRGBWRGBWRG", 2, 1, 3},
                 Frame{{1, 1, 3, 4}, "GGGBBBWWWRRR", 0, 2, 3, false, true},
                 Frame{{4, 2, 4, 4}, "RRRRGGGGBBBBWWWW", 3, 3},
                 Frame{{0, 0, 2, 2}, "BGRW", 0, 0, -1, false}});
    std::mt19937 random(20261211);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = gif;
        if (round % 4 == 0) {
            damaged.truncate(std::uniform_int_distribution<int>(13, int(gif.size()) - 1)(random));
        } else {
            for (int i = 0, n = 1 + round % 5; i < n; ++i) {
                const int at = std::uniform_int_distribution<int>(6, int(gif.size()) - 1)(random);
                damaged[at] = char(std::uniform_int_distribution<int>(0, 255)(random));
            }
        }
        GifComposer composer = composerFor(damaged);
        // Each call either draws a frame or gives up; none may crash or go round for ever.
        for (int frame = 0; frame < 12 && composer.advance(); ++frame) {
        }
    }
}

QTEST_GUILESS_MAIN(TestGifComposer)
#include "tst_gifcomposer.moc"
