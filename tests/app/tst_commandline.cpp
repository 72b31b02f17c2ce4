// The program's command line: at most one file, no options, and the toolkit's options unknown.

#include "app/CommandLine.h"

#include <QDir>
#include <QtTest>

#include <vector>

using namespace tunaro;

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("file");          // absolute, when accepted with one
        const QString here = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << true << QString();
        QTest::newRow("absolute file") << QStringList{"/music/歌 一.mp3"} << true << "/music/歌 一.mp3";
        QTest::newRow("relative file") << QStringList{"sub/../a.mp3"} << true << here + "/a.mp3";
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << true << here + "/-";
        QTest::newRow("after --") << QStringList{"--", "-style"} << true << here + "/-style";
        QTest::newRow("-- alone") << QStringList{"--"} << true << QString();
        QTest::newRow("toolkit -style") << QStringList{"-style", "fusion"} << false << QString();
        QTest::newRow("toolkit -stylesheet") << QStringList{"-stylesheet=x.qss"} << false << QString();
        QTest::newRow("toolkit -reverse after a file") << QStringList{"a.mp3", "-reverse"} << false
                                                       << QString();
        QTest::newRow("long option") << QStringList{"--help"} << false << QString();
        QTest::newRow("two files") << QStringList{"a.mp3", "b.mp3"} << false << QString();
        QTest::newRow("two files after --") << QStringList{"--", "a.mp3", "b.mp3"} << false << QString();
        QTest::newRow("empty name") << QStringList{""} << false << QString();
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(QString, file);
        std::vector<QByteArray> bytes{"tunaro"};
        for (const QString& a : arguments)
            bytes.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        argv.push_back(nullptr);

        const CommandLine line = CommandLine::parse(static_cast<int>(bytes.size()), argv.data());
        QCOMPARE(line.error.isEmpty(), accepted);
        if (!accepted) {
            QVERIFY(!line.file);
            QVERIFY(!line.error.contains(QLatin1Char('\n'))); // one line on stderr
            return;
        }
        QCOMPARE(line.file.has_value(), !file.isEmpty());
        if (line.file)
            QCOMPARE(*line.file, file);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
