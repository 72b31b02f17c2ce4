// File names as bytes: a name's file:// URI names the same bytes again, whatever the name holds,
// and the URI itself is plain ASCII that a bus client can pass on.

#include "filename/FileName.h"

#include <QtTest>

using namespace tunaro;

class TestFileName : public QObject {
    Q_OBJECT

private slots:
    void uriNamesTheSameBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("uri");
        QTest::newRow("plain") << QByteArray("/music/a.mp3") << QStringLiteral("file:///music/a.mp3");
        QTest::newRow("space and Chinese") << QByteArray("/music/歌 一.mp3")
                                           << QStringLiteral("file:///music/%E6%AD%8C%20%E4%B8%80.mp3");
        // GBK bytes from an old disk: escaped byte for byte, not as UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("/old/\xC4\xE3\xBA\xC3.mp3")
                                   << QStringLiteral("file:///old/%C4%E3%BA%C3.mp3");
        // Left bare, these would start a query or a fragment or an escape of their own.
        QTest::newRow("? # %") << QByteArray("/a?b#c%41.mp3") << QStringLiteral("file:///a%3Fb%23c%2541.mp3");
    }

    void uriNamesTheSameBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, uri);
        QCOMPARE(FileName::uri(name), uri);
        const std::optional<QByteArray> back = FileName::fromUri(uri);
        QVERIFY(back);
        QCOMPARE(*back, name);
    }
};

QTEST_GUILESS_MAIN(TestFileName)
#include "tst_filename.moc"
