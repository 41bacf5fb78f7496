#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writing files so that a crash, a full disk or a power loss never leaves a
// half-written or missing file behind. Every change goes through FileAccess.
namespace DurableFile {

// What replaceWith may do when the folder takes no new file but the file
// itself may be written.
enum class InPlace {
    Never,            // fail: the file is only ever replaced whole
    WhenFolderLocked, // rewrite the file where it is, flushed
};

struct ReplaceOptions
{
    InPlace inPlace = InPlace::Never;
    // Set when the file was replaced but its folder could not be flushed to
    // disk, so that a power loss soon after could bring the old file back.
    QString* warning = nullptr;
    // When given, the new file is left open under an exclusive flock taken
    // before it got the target's name, and its descriptor is put here (-1
    // when the file was not replaced): a writer that locks the file keeps it
    // locked across the replacement.
    int* lockedNewFile = nullptr;
};

// Writes `data` into a new file beside `target`, flushes it to disk, renames
// it over `target` (atomically replacing it) and flushes the folder. The new
// file has no name until it is written whole where the system allows it;
// elsewhere it is made at `tempName`, anew, never through what lies there,
// and with the target's mode from the start. When `target` is a symbolic
// link, the file it points to is replaced, in its own folder (the temporary
// name goes beside it), so the link stays. A target that exists but may not
// be written is left alone and is a failure. If anything fails before the
// rename, the target is left as it was, no temporary file is left (unless
// removing it failed too, which `error` then says) and `error` gets a reason.
bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, const ReplaceOptions& options);
bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, InPlace inPlace = InPlace::Never);

// The same for content too large to hold in memory: `write` fills the new
// file (open for reading and writing, empty) through FileAccess::writeAt and
// returns false when it cannot, with errno set or, when `why` is given a
// reason, that reason. It may be called a second time, on a fresh file, when
// the first could not be given a name. Never rewritten in place.
using ContentWriter = std::function<bool(int fd, QString* why)>;
bool replaceWith(const QString& target, const QString& tempName, const ContentWriter& write,
                 QString* error, const ReplaceOptions& options);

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
