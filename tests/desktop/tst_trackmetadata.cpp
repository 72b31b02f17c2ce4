// What the desktop is told of a playing file: its tags' names, else its own name as the window
// shows it, found and shown whatever the name's bytes.

#include "desktop/TrackMetadata.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

using namespace tunaro;

class TestTrackMetadata : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qunsetenv("G_FILENAME_ENCODING");
        qunsetenv("G_BROKEN_FILENAMES");
    }

    // Files that are there, under names that are not UTF-8: read by their own bytes.
    void titleOfAFileNamedInGbk_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("title");
        QTest::newRow("title from its tag") << QByteArray("v1-gbk.mp3") << QStringLiteral("童话");
        QTest::newRow("no tag: its name") << QByteArray("plain-tone.mp3") << QStringLiteral("你好");
    }

    void titleOfAFileNamedInGbk()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, title);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string name = QFile::encodeName(dir.path()).toStdString() + "/\xC4\xE3\xBA\xC3.mp3"; // 你好 in GBK
        std::filesystem::copy_file(std::string(TUNARO_TAG_FIXTURES "/") + fixture.constData(), name);
        // QTemporaryDir removes by names read through QFile::decodeName, which do not name this one.
        const auto removed = qScopeGuard([&] { std::filesystem::remove(name); });
        const TrackMetadata metadata = trackMetadata(name);
        QCOMPARE(metadata.title, title);
        QVERIFY(metadata.lengthUs); // the file was found and read
        QCOMPARE(trackMetadataFromName(name).title, QStringLiteral("你好"));
    }

    // Names of no file at all: what the title is made of before the file is read, and after.
    void titleFromTheName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("UTF-8") << QByteArray("/nowhere/歌 一.mp3") << QStringLiteral("歌 一");
        QTest::newRow("last dot only") << QByteArray("/nowhere/archive.tar.mp3") << QStringLiteral("archive.tar");
        QTest::newRow("no extension") << QByteArray("/nowhere/album.d/track") << QStringLiteral("track");
        QTest::newRow("all extension") << QByteArray("/nowhere/.mp3") << QStringLiteral(".mp3");
        QTest::newRow("Big5") << QByteArray("/nowhere/\xA9\x50\xAA\x4E\xAD\xDB \xB4\xB8\xA4\xD1.mp3")
                              << QStringLiteral("周杰倫 晴天");
        QTest::newRow("undecodable") << QByteArray("/nowhere/\xFF\xFE.mp3") << QStringLiteral("\\xFF\\xFE");
    }

    void titleFromTheName()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, title);
        QCOMPARE(trackMetadataFromName(path.toStdString()).title, title);
        QCOMPARE(trackMetadata(path.toStdString()).title, title);
    }
};

QTEST_GUILESS_MAIN(TestTrackMetadata)
#include "tst_trackmetadata.moc"
