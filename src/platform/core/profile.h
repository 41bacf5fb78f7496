#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The settings file: sections in square brackets, "key=value" lines.
// Sections and keys are found without regard to case and the first match
// wins; blanks around keys and values are ignored when reading. Writing
// replaces a key's line where it stands, adds a new key after the last key
// line of its section and a new section at the end of the file, and keeps
// every other byte. Texts are bytes (the 8-bit code page of the file).
namespace Profile {

// Whether `file` is missing or a plain file (a link to one counts as one).
// Anything else is never opened: a named pipe would wait for a writer for
// ever and a device may never end.
bool isPlainOrMissing(const QString& file);

// The value of `key` in `section` of `file`, or `defaultValue` when the file,
// the section or the key is missing, or the file is no plain file; at most
// `bufferSize` - 1 bytes.
QByteArray getString(const QByteArray& section, const QByteArray& key,
                     const QByteArray& defaultValue, int bufferSize, const QString& file);

// The same look-up on a file's content held in memory.
QByteArray valueIn(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                   const QByteArray& defaultValue, int bufferSize);

// Sets `key` in `section` of `file` to `value`, creating the file when it is
// missing. The file is replaced whole through a temporary file, so a failed
// write leaves the old one intact; only when its folder takes no new file is
// it rewritten where it stands. A file that may not be written (read-only)
// or read, and anything but a plain file, is not touched. Returns false
// (with a reason) on failure.
bool writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value,
                 const QString& file, QString* error = nullptr);

// Sets several keys of `section`, in the order given, in one replacement of
// the file: it then holds all of the new values or, after a failure, none of
// them. `warning` (when given) is set when the file was replaced but its
// folder could not be flushed to disk.
using KeyValues = QList<QPair<QByteArray, QByteArray>>;
bool writeStrings(const QByteArray& section, const KeyValues& values, const QString& file,
                  QString* error = nullptr, QString* warning = nullptr);

// The same edit on a file's content, for callers that hold it in memory.
QByteArray withValue(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                     const QByteArray& value);

} // namespace Profile
