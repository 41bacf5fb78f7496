#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// The one way the program changes files on disk: the data file, its
// temporary file and the damage file, the settings file and its temporary
// file, and the print file. Each call does what the system call it is named
// after does and fails the same way (false, or -1 for open, with errno set),
// so that callers word their own messages. Opening a file for reading only
// changes nothing and goes straight to the system.
namespace FileAccess {

// The operations a test can make fail.
enum class Op { Open, Write, Truncate, Flush, Link, Rename, SyncDirectory, Remove };
QString opName(Op op);

// open(2). With O_CREAT, O_TRUNC or for writing it is an Open operation.
int open(const QString& path, int flags, mode_t mode = 0);

// A new file in `directory` that has no name yet (O_TMPFILE), open for
// reading and writing: nothing of it is left behind if the program stops before link().
// Fails with EOPNOTSUPP, EISDIR or EINVAL where the file system cannot.
int openUnnamed(const QString& directory, mode_t mode);

// Gives the unnamed file `fd` the name `path`, which must not exist. Fails
// with ENOENT when the system does not offer it (no /proc).
bool link(int fd, const QString& path);

// Writes all of `data` at byte `pos` (0-based) of `fd`, or fails having
// written nothing that a caller can count on.
bool writeAt(int fd, const QByteArray& data, off_t pos);
bool truncate(int fd, off_t length);
// fsync(2): what was written to `fd` is on the disk.
bool flush(int fd);
// rename(2): replaces `to` in one step.
bool rename(const QString& from, const QString& to);
// Flushes the folder `directory` itself, so that a rename or a new file in it
// survives a power loss. A file system that cannot flush a folder (EINVAL,
// EROFS) counts as success.
bool syncDirectory(const QString& directory);
// unlink(2).
bool remove(const QString& path);
// rmdir(2): an empty folder; a Remove operation too.
bool removeFolder(const QString& path);

// Adds `bytes` at the end of the file `path`, creating it when missing, and
// with `toDisk` flushes them to disk, opening the file once. If anything
// fails the file is cut back to its old length (a file made here is removed
// again) and `error` says why, beginning with the path ("... cannot be
// opened: ...", "... could not be written: ..."); when even the cut-back
// fails, `error` says so too. A name that stands for no plain file is
// refused without writing to it or waiting on it, and `error` names what it
// is ("... is not a plain file (it is a named pipe)"). For text files
// that only grow, such as the print file: its lines are appended one call at
// a time, without `toDisk`, or a run's text in one call with it.
bool appendToFile(const QString& path, const QByteArray& bytes, QString* error, bool toDisk = true);

// For tests: `hook` is asked before every operation above, with the file it
// is about to act on; it returns 0 to let the operation run, or an errno value
// to make it fail with that error without being done. An empty function
// removes the hook.
using FaultHook = std::function<int(Op op, const QString& path)>;
void setFaultHook(FaultHook hook);

} // namespace FileAccess
