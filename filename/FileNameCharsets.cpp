/*
 * Reads the process's file-name settings and turns them into the ordered list of charsets to try
 * when showing a file name. ofProcess() takes G_FILENAME_ENCODING, G_BROKEN_FILENAMES and the
 * environment locale's charset into a Settings. forDisplay() builds the list from that Settings
 * alone, and isUtf8() decides which names count as the same UTF-8 entry.
 */
#include "filename/FileNameCharsets.h"

#include <QtGlobal>

#include <langinfo.h>
#include <locale.h>

namespace tunaro::FileNameCharsets {

namespace {

QByteArray localeCharsetOfEnvironment()
{
    // A locale object of its own rather than the process's: nothing global changes, and the
    // answer does not depend on whether the toolkit has called setlocale yet.
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (locale == locale_t(0))
        return QByteArrayLiteral("ANSI_X3.4-1968");
    const QByteArray charset(nl_langinfo_l(CODESET, locale));
    // The QByteArray already holds its own copy of the codeset string, so the locale can be freed
    // before returning.
    freelocale(locale);
    return charset;
}

void addOnce(QByteArrayList& charsets, const QByteArray& charset)
{
    if (charset.isEmpty())
        return;
    for (const QByteArray& listed : charsets)
        if (listed == charset || (isUtf8(listed) && isUtf8(charset)))
            return;
    charsets.append(charset);
}

} // namespace

Settings ofProcess()
{
    Settings settings;
    if (qEnvironmentVariableIsSet("G_FILENAME_ENCODING"))
        settings.filenameEncoding = qgetenv("G_FILENAME_ENCODING");
    settings.brokenFilenames = qEnvironmentVariableIsSet("G_BROKEN_FILENAMES");
    settings.localeCharset = localeCharsetOfEnvironment();
    return settings;
}

QByteArrayList forDisplay(const Settings& settings)
{
    QByteArrayList charsets;
    if (settings.filenameEncoding && !settings.filenameEncoding->isEmpty()) {
        for (const QByteArray& item : settings.filenameEncoding->split(',')) {
            const QByteArray name = item.trimmed();
            // With "@locale, UTF-8" and an ISO-8859-15 locale, the list becomes [ISO-8859-15,
            // UTF-8]. The step below then adds nothing, because that charset is already listed.
            addOnce(charsets, name == "@locale" ? settings.localeCharset : name);
        }
    } else if (settings.brokenFilenames) {
        addOnce(charsets, settings.localeCharset);
    } else {
        addOnce(charsets, QByteArrayLiteral("UTF-8"));
    }
    // An unknown (empty) locale charset is not UTF-8, but addOnce ignores it.
    if (!isUtf8(settings.localeCharset))
        addOnce(charsets, settings.localeCharset);
    return charsets;
}

bool isUtf8(const QByteArray& charset)
{
    // For example, "utf_8" becomes "UTF_8" and then "UTF8".
    QByteArray folded = charset.toUpper();
    folded.replace('-', QByteArray()).replace('_', QByteArray());
    return folded == "UTF8";
}

} // namespace tunaro::FileNameCharsets
