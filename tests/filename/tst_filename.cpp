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

    // What a bus client may send that names no local file, or not the file it seems to.
    void refusedUris_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::newRow("NUL byte") << QStringLiteral("file:///music/a%00.mp3");
        QTest::newRow("another host") << QStringLiteral("file://server/music/a.mp3");
        QTest::newRow("another scheme") << QStringLiteral("http://localhost/a.mp3");
        QTest::newRow("relative") << QStringLiteral("file:a.mp3");
        QTest::newRow("query") << QStringLiteral("file:///a.mp3?x=1");
        QTest::newRow("not a URI") << QStringLiteral("/music/a.mp3");
    }

    void refusedUris()
    {
        QFETCH(QString, uri);
        QVERIFY(!FileName::fromUri(uri));
    }

    // ".." is the kernel's to follow: through a link it leads elsewhere than the text says.
    void absoluteKeepsParentSteps()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real/sub")));
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/real/sub"), dir.path() + QStringLiteral("/link")));
        QFile file(dir.path() + QStringLiteral("/real/a.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        const QByteArray name = FileName::absolute(root + "/./link//../a.mp3");
        QCOMPARE(name, root + "/link/../a.mp3");
        QVERIFY(QFileInfo::exists(QFile::decodeName(name))); // real/a.mp3, reached through the link

        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path() + QStringLiteral("/link")));
        const QByteArray cwd = QFile::encodeName(QDir::currentPath()); // the link's target
        QCOMPARE(FileName::absolute("../a.mp3"), cwd + "/../a.mp3");
        QVERIFY(QFileInfo::exists(QFile::decodeName(FileName::absolute("../a.mp3"))));
        QCOMPARE(FileName::absolute("./x//y.mp3"), cwd + "/x/y.mp3");
        QVERIFY(QDir::setCurrent(here));
    }
};

QTEST_GUILESS_MAIN(TestFileName)
#include "tst_filename.moc"
