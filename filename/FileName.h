#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tunaro {

// File names as the program hands them on: byte strings in the platform's file-name encoding,
// which need not be UTF-8 (a GBK name from an old disk), so they never pass through a QString
// on their way from the command line or the session bus to the player.
namespace FileName {

// name made absolute against the process's current directory at this moment, "." components
// and repeated slashes dropped; ".." is kept, since a symbolic link before it decides where it
// leads. An empty name stays empty: it names no file.
QByteArray absolute(const QByteArray& name);

// The file:// URI of an absolute name, every byte outside the unreserved characters and "/"
// percent-encoded.
QString uri(const QByteArray& absoluteName);

// The name of the local file a URI names: file:///path or file://localhost/path, percent-escapes
// turned back into bytes; nothing for any other URI (another scheme or host, a relative path,
// a query or fragment, not a URI at all, a name with a NUL byte in it).
std::optional<QByteArray> fromUri(const QString& uri);

// What a name looks like in the window and in messages: its bytes read by this process's
// file-name charsets (FileNameCharsets), else in the legacy encoding judged from them, else
// with escapes; never U+FFFD (displayName). The text need not encode back to the same bytes.
QString shown(const QByteArray& name);

} // namespace FileName

} // namespace tunaro
