// File names shown in the window: read in the charsets the desktop's settings name, else in
// the legacy encoding the bytes show, else with escapes; never with U+FFFD.

#include "filename/DisplayName.h"
#include "filename/FileName.h"
#include "filename/FileNameCharsets.h"

#include <QStringEncoder>
#include <QtTest>

#include <optional>

using namespace tunaro;
using Settings = FileNameCharsets::Settings;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// text written in encoding as a program of that encoding names its files; raw bytes as they are.
QByteArray written(const QString& text, const char* encoding)
{
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(text);
    return encoder.hasError() ? QByteArray() : bytes;
}

} // namespace

class TestDisplayName : public QObject {
    Q_OBJECT

private slots:
    // GLib's rule, and the locale's charset after it.
    void charsetsForDisplay_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("filenameEncoding");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArrayList>("charsets");
        const std::optional<QByteArray> unset;
        QTest::newRow("nothing set") << unset << false << QByteArray("UTF-8") << QByteArrayList{"UTF-8"};
        QTest::newRow("nothing set, GBK locale") << unset << false << QByteArray("GBK") << QByteArrayList{"UTF-8", "GBK"};
        QTest::newRow("list with @locale") << std::optional<QByteArray>("GB18030,@locale, UTF-8") << false
                                           << QByteArray("BIG5") << QByteArrayList{"GB18030", "BIG5", "UTF-8"};
        QTest::newRow("UTF-8 locale not added") << std::optional<QByteArray>("GBK") << false << QByteArray("UTF-8")
                                                << QByteArrayList{"GBK"};
        QTest::newRow("each once, any spelling") << std::optional<QByteArray>(" utf8 ,UTF-8,GBK,,GBK") << false
                                                 << QByteArray("GBK") << QByteArrayList{"utf8", "GBK"};
        // An empty list counts as unset, which leaves G_BROKEN_FILENAMES to decide.
        QTest::newRow("empty list, broken") << std::optional<QByteArray>("") << true << QByteArray("SHIFT_JIS")
                                            << QByteArrayList{"SHIFT_JIS"};
        QTest::newRow("broken, UTF-8 locale") << unset << true << QByteArray("UTF-8") << QByteArrayList{"UTF-8"};
        QTest::newRow("list wins over broken") << std::optional<QByteArray>("CP1251") << true
                                               << QByteArray("ANSI_X3.4-1968")
                                               << QByteArrayList{"CP1251", "ANSI_X3.4-1968"};
    }

    void charsetsForDisplay()
    {
        QFETCH(std::optional<QByteArray>, filenameEncoding);
        QFETCH(bool, broken);
        QFETCH(QByteArray, locale);
        QFETCH(QByteArrayList, charsets);
        QCOMPARE(FileNameCharsets::forDisplay(Settings{filenameEncoding, broken, locale}), charsets);
    }

    void shown_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArrayList>("charsets");
        QTest::addColumn<QString>("shown");
        const QByteArrayList utf8{"UTF-8"}; // a UTF-8 locale and no GLib variables: the usual case
        const auto row = [&](const char* tag, const QString& text, const char* encoding, const QByteArrayList& charsets,
                             const QString& shown = {}) {
            QTest::newRow(tag) << written(text, encoding) << charsets << (shown.isNull() ? text : shown);
        };
        row("UTF-8", QStringLiteral("/music/歌 一/Café.mp3"), "UTF-8", utf8);
        // Not UTF-8 and no settings: the encoding the bytes read in.
        row("GBK", QStringLiteral("/old/你好.mp3"), "GBK", utf8);
        row("GBK folder and file", QStringLiteral("/old/周杰伦/夜曲.mp3"), "GBK", utf8);
        row("Big5", QStringLiteral("/old/周杰倫 晴天.mp3"), "Big5", utf8);
        row("Shift-JIS", QStringLiteral("/old/宇多田ヒカル.mp3"), "Shift_JIS", utf8);
        row("CP1251", QStringLiteral("/old/Король и Шут.mp3"), "windows-1251", utf8);
        row("Latin-1", QStringLiteral("/old/Mötley Crüe - Café.mp3"), "ISO-8859-1", utf8);
        // The charsets set up for the desktop go first: what the bytes alone do not tell (a
        // short Big5 title reads as GBK's first level too), or tell otherwise (GBK's 你好 is
        // Latin-1 "ÄãºÃ" to whoever says so).
        row("Big5 by G_FILENAME_ENCODING", QStringLiteral("/old/童話.mp3"), "Big5", {"BIG5"});
        row("Big5 by the locale", QStringLiteral("/old/童話.mp3"), "Big5", {"UTF-8", "BIG5"});
        row("Latin-1 by G_FILENAME_ENCODING", QStringLiteral("/old/ÄãºÃ.mp3"), "ISO-8859-1", {"ISO-8859-1", "UTF-8"});
        row("CP1251 by G_BROKEN_FILENAMES", QStringLiteral("/old/Кино.mp3"), "windows-1251", {"CP1251"});
        row("Shift-JIS by @locale", QStringLiteral("/old/ｽﾋﾟｯﾂ.mp3"), "Shift_JIS", {"SHIFT_JIS", "UTF-8"});
        // UTF-8 names where the settings name a legacy encoding only.
        row("UTF-8 under a GBK list", QStringLiteral("/music/月亮代表我的心.mp3"), "UTF-8", {"GBK"});
        // Each part on its own: a UTF-8 home above a folder copied from an old disk.
        QTest::newRow("UTF-8 folder, GBK file")
            << QByteArray("/home/用户/音乐/") + written(QStringLiteral("红豆.mp3"), "GBK") << utf8
            << QStringLiteral("/home/用户/音乐/红豆.mp3");
        // What nothing reads: escapes, never U+FFFD; a backslash escaped beside them.
        QTest::newRow("undecodable bytes") << QByteArray("/old/\xFF\xFE.mp3") << utf8
                                           << QStringLiteral("/old/\\xFF\\xFE.mp3");
        QTest::newRow("UTF-8 kept beside them") << QByteArray("/old/歌\xFF a\\b.mp3") << utf8
                                                << QStringLiteral("/old/歌\\xFF a\\x5Cb.mp3");
        QTest::newRow("control character") << QByteArray("/old/tab\there.mp3") << utf8
                                           << QStringLiteral("/old/tab\\x09here.mp3");
        // A charset the converters do not know is passed over.
        row("unknown charset", QStringLiteral("/old/你好.mp3"), "GBK", {"NO-SUCH-CHARSET"});
        QTest::newRow("empty") << QByteArray() << utf8 << QString();
    }

    void shown()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArrayList, charsets);
        QFETCH(QString, shown);
        QVERIFY(!name.isEmpty() || shown.isEmpty());
        QCOMPARE(displayName(name, charsets), shown);
    }

    // FileName::shown takes the process's own settings at the time it is called.
    void shownFollowsTheEnvironment()
    {
        qputenv("LC_ALL", "C.UTF-8");
        qunsetenv("G_BROKEN_FILENAMES");
        const QByteArray latin1 = written(QStringLiteral("/old/ÄãºÃ.mp3"), "ISO-8859-1"); // GBK's 你好 as well
        qunsetenv("G_FILENAME_ENCODING");
        QCOMPARE(FileName::shown(latin1), QStringLiteral("/old/你好.mp3"));
        qputenv("G_FILENAME_ENCODING", "ISO-8859-1,@locale");
        QCOMPARE(FileNameCharsets::forDisplay(FileNameCharsets::ofProcess()), (QByteArrayList{"ISO-8859-1", "UTF-8"}));
        QCOMPARE(FileName::shown(latin1), QStringLiteral("/old/ÄãºÃ.mp3"));
        qunsetenv("G_FILENAME_ENCODING");
    }
};

QTEST_GUILESS_MAIN(TestDisplayName)
#include "tst_displayname.moc"
