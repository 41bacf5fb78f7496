#pragma once

#include <QByteArray>
#include <QString>

// Writing files so that a crash, a full disk or a power loss never leaves a
// half-written or missing file behind.
namespace DurableFile {

// What replaceWith may do when the folder takes no new file but the file
// itself may be written.
enum class InPlace {
    Never,            // fail: the file is only ever replaced whole
    WhenFolderLocked, // rewrite the file where it is, flushed
};

// Writes `data` into a temporary file, flushes it to disk, renames it over
// `target` (atomically replacing it) and flushes the folder. The temporary
// file is created anew, never through what lies at its name, and with the
// target's mode from the start. When `target` is a symbolic link, the file it
// points to is replaced, in its own folder (the temporary file, named as
// `tempName`, goes beside it), so the link stays. A target that exists but
// may not be written is left alone and is a failure. If anything fails
// before the rename, the target is left as it was, the temporary file is
// removed and `error` gets a reason. Once the rename is done the file is
// replaced: a folder that cannot be flushed then does not make it a failure.
bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, InPlace inPlace = InPlace::Never);

// The file `path` stands for: a symbolic link followed, link after link, to
// the file it finally points to (which need not exist); other names as they are.
QString linkTarget(const QString& path);

// Whether `path` may be written: true for a missing file (it can be made),
// false with a reason for a file its permissions keep from being written.
bool mayWrite(const QString& path, QString* error);

// Flushes the directory that holds `path` to disk, so that a rename or a new
// file in it survives a power loss.
bool syncDirectoryOf(const QString& path, QString* error);

// The text of the last system error, for messages.
QString systemError(int err);

} // namespace DurableFile
