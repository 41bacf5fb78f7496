#pragma once

#include <QByteArray>
#include <QString>

// Writing files so that a crash, a full disk or a power loss never leaves a
// half-written or missing file behind.
namespace DurableFile {

// Writes `data` into `tempName` (replacing any file of that name), flushes it
// to disk, renames it over `target` (atomically replacing it) and flushes the
// directory of `target`. If anything fails before the rename, `target` is left
// as it was, `tempName` is removed and `error` gets a reason. Once the rename
// is done the file is replaced: a folder that cannot be flushed then does not
// make it a failure.
bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error);

// Flushes the directory that holds `path` to disk, so that a rename or a new
// file in it survives a power loss.
bool syncDirectoryOf(const QString& path, QString* error);

// The text of the last system error, for messages.
QString systemError(int err);

} // namespace DurableFile
