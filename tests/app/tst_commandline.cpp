// The program's command line: at most one file, no options, and the toolkit's options unknown.

#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <vector>

using namespace tunaro;

// Data-driven test: parse_data gives one row per command line, and parse runs CommandLine::parse
// on each row. It then checks whether the line was accepted and which file, if any, it names.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArrayList>("arguments"); // after the program's name
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("file");          // absolute, when accepted with one
        // The current directory as bytes, the prefix a relative name is expected to gain. A
        // leading "./" is dropped but ".." segments stay, so run in /home/u, "./sub/../a.mp3" is
        // expected as "/home/u/sub/../a.mp3".
        const QByteArray here = QFile::encodeName(QDir::currentPath());
        QTest::newRow("nothing") << QByteArrayList{} << true << QByteArray();
        QTest::newRow("absolute file") << QByteArrayList{"/music/歌 一.mp3"} << true << QByteArray("/music/歌 一.mp3");
        QTest::newRow("relative file") << QByteArrayList{"./sub/../a.mp3"} << true << here + "/sub/../a.mp3";
        // GBK bytes from an old disk: not UTF-8, kept as they are.
        QTest::newRow("name not in UTF-8") << QByteArrayList{"\xC4\xE3\xBA\xC3.mp3"} << true
                                           << here + "/\xC4\xE3\xBA\xC3.mp3";
        // Launchers pass URIs: the local file they name.
        QTest::newRow("file URI") << QByteArrayList{"file:///music/%E6%AD%8C%20%E4%B8%80.mp3"} << true
                                  << QByteArray("/music/歌 一.mp3");
        QTest::newRow("file URI, localhost, not UTF-8")
            << QByteArrayList{"file://localhost/old/%C4%E3%BA%C3.mp3"} << true << QByteArray("/old/\xC4\xE3\xBA\xC3.mp3");
        // Only a URI with no host or "localhost" is taken as a local file; any other host refuses
        // the whole line.
        QTest::newRow("file URI of another host") << QByteArrayList{"file://otherhost/a.mp3"} << false << QByteArray();
        QTest::newRow("a lone dash is a name") << QByteArrayList{"-"} << true << here + "/-";
        // After "--" every argument is a name, even one that starts with a dash.
        QTest::newRow("after --") << QByteArrayList{"--", "-style"} << true << here + "/-style";
        // "--" with nothing after it is accepted as naming no file at all.
        QTest::newRow("-- alone") << QByteArrayList{"--"} << true << QByteArray();
        QTest::newRow("toolkit -style") << QByteArrayList{"-style", "fusion"} << false << QByteArray();
        QTest::newRow("toolkit -stylesheet") << QByteArrayList{"-stylesheet=x.qss"} << false << QByteArray();
        // Toolkit options are refused, not passed through, wherever they stand on the line.
        QTest::newRow("toolkit -reverse after a file") << QByteArrayList{"a.mp3", "-reverse"} << false
                                                       << QByteArray();
        QTest::newRow("long option") << QByteArrayList{"--help"} << false << QByteArray();
        QTest::newRow("two files") << QByteArrayList{"a.mp3", "b.mp3"} << false << QByteArray();
        QTest::newRow("two files after --") << QByteArrayList{"--", "a.mp3", "b.mp3"} << false << QByteArray();
        // An empty argument is refused rather than read as no file.
        QTest::newRow("empty name") << QByteArrayList{""} << false << QByteArray();
    }

    void parse()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, file);
        // bytes owns the strings and is never changed after argv is filled, so the pointers taken
        // from it stay valid through parse.
        std::vector<QByteArray> bytes{"tunaro"};
        for (const QByteArray& a : arguments)
            bytes.push_back(a);
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        argv.push_back(nullptr);

        // The count covers the program's name and its arguments but not the trailing null pointer,
        // as main receives them.
        const CommandLine line = CommandLine::parse(static_cast<int>(bytes.size()), argv.data());
        // An empty error means accepted, so a refused line must carry a message.
        QCOMPARE(line.error.isEmpty(), accepted);
        if (!accepted) {
            QVERIFY(!line.file);
            QVERIFY(!line.error.contains(QLatin1Char('\n'))); // one line on stderr
            return;
        }
        // An empty expected file means the line names none, as with no arguments or "--" alone;
        // otherwise the bytes must match exactly.
        QCOMPARE(line.file.has_value(), !file.isEmpty());
        if (line.file)
            QCOMPARE(*line.file, file);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
