#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace tunaro {

// What a file name looks like in the window, never U+FFFD, whatever its bytes. Any thread.
//
//  1. The first of charsets (FileNameCharsets::forDisplay) that decodes the whole name to
//     readable text: no invalid or cut-short sequence, no control character, and, for a charset
//     other than UTF-8, no user-defined character (where the toolkit's converters put bytes
//     they have no character for).
//  2. Otherwise each part between slashes on its own: a part one of charsets decodes so is
//     read in it (a UTF-8 folder above a GBK file); the others are read in the one encoding
//     legacyCharsetOf judges from all of them together (one old disk, one encoding), where it
//     reads the part as text and, for Latin-1 (its answer when nothing else fits), only where
//     accented letters inside Latin words back it (CharsetEvidence::readingScore).
//  3. A part still unread is shown with escapes: its printable UTF-8 characters as they are,
//     every other byte, and every backslash, as "\xNN" (two upper-case hex digits), so the
//     escaped part reads back to its bytes.
QString displayName(const QByteArray& name, const QByteArrayList& charsets);

} // namespace tunaro
