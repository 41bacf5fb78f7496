#include "platform/core/fileaccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileAccess {

namespace {

FaultHook g_hook;

QString nameOf(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

// False with errno set when the hook fails the operation.
bool allowed(Op op, const QString& path)
{
    if (!g_hook)
        return true;
    if (const int err = g_hook(op, path)) {
        errno = err;
        return false;
    }
    return true;
}

bool allowed(Op op, int fd)
{
    return !g_hook || allowed(op, nameOf(fd));
}

QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// "... is not a plain file", and what it is instead, as a user would say it.
QString notPlain(const QString& path, mode_t mode)
{
    const char* kind = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : nullptr;
    QString text = QStringLiteral("%1 is not a plain file").arg(path);
    if (kind)
        text += QStringLiteral(" (it is %1)").arg(QLatin1String(kind));
    return text;
}

} // namespace

void setFaultHook(FaultHook hook)
{
    g_hook = std::move(hook);
}

QString opName(Op op)
{
    switch (op) {
    case Op::Open:
        return QStringLiteral("open");
    case Op::Write:
        return QStringLiteral("write");
    case Op::Truncate:
        return QStringLiteral("truncate");
    case Op::Flush:
        return QStringLiteral("flush");
    case Op::Link:
        return QStringLiteral("link");
    case Op::Rename:
        return QStringLiteral("rename");
    case Op::SyncDirectory:
        return QStringLiteral("directory sync");
    case Op::Remove:
        return QStringLiteral("delete");
    }
    return QString();
}

int open(const QString& path, int flags, mode_t mode)
{
    const bool changes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
    if (changes && !allowed(Op::Open, path))
        return -1;
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openUnnamed(const QString& directory, mode_t mode)
{
    if (!allowed(Op::Open, directory))
        return -1;
    return ::open(QFile::encodeName(directory).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

bool link(int fd, const QString& path)
{
    if (!allowed(Op::Link, path))
        return false;
    // Linking the descriptor itself (AT_EMPTY_PATH) takes a privilege; its
    // entry in /proc does not.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                    AT_SYMLINK_FOLLOW) == 0;
}

bool writeAt(int fd, const QByteArray& data, off_t pos)
{
    if (!allowed(Op::Write, fd))
        return false;
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        pos += n;
        left -= n;
    }
    return true;
}

bool truncate(int fd, off_t length)
{
    if (!allowed(Op::Truncate, fd))
        return false;
    int rc;
    do
        rc = ::ftruncate(fd, length);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool flush(int fd)
{
    return allowed(Op::Flush, fd) && ::fsync(fd) == 0;
}

bool rename(const QString& from, const QString& to)
{
    return allowed(Op::Rename, to) &&
           ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool syncDirectory(const QString& directory)
{
    if (!allowed(Op::SyncDirectory, directory))
        return false;
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; what was done in it is done.
    if (rc != 0 && err != EINVAL && err != EROFS) {
        errno = err;
        return false;
    }
    return true;
}

bool remove(const QString& path)
{
    return allowed(Op::Remove, path) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool removeFolder(const QString& path)
{
    return allowed(Op::Remove, path) && ::rmdir(QFile::encodeName(path).constData()) == 0;
}

bool appendToFile(const QString& path, const QByteArray& bytes, QString* error, bool toDisk)
{
    const auto fail = [&](const QString& what, int err) {
        if (error)
            *error = what + QStringLiteral(": ") + reason(err);
        return false;
    };
    // Not blocking: a pipe or a device put at the file's name must not hang
    // the window; it is refused below.
    // Opened for appending: what another program adds meanwhile is not
    // written over.
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const QByteArray encoded = QFile::encodeName(path);
    const QString cannotOpen = QStringLiteral("%1 cannot be opened").arg(path);
    // One open for each call: a file there is opened as it is, a missing one
    // made (and removed again if nothing could be written to it).
    bool made = false;
    struct stat st;
    int fd = -1;
    const auto refuse = [&](mode_t mode) {
        if (error)
            *error = notPlain(path, mode);
        return false;
    };
    const bool exists = ::stat(encoded.constData(), &st) == 0;
    // What is no plain file is not even opened: opening a device can act on
    // it.
    if (exists && !S_ISREG(st.st_mode))
        return refuse(st.st_mode);
    if (!exists && errno == ENOENT) {
        fd = FileAccess::open(path, flags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        // Made by someone else meanwhile, or a link to a file not made yet,
        // which is made as the link says.
        if (fd < 0 && errno == EEXIST)
            fd = FileAccess::open(path, flags | O_CREAT, 0666);
    } else {
        fd = FileAccess::open(path, flags);
    }
    if (fd < 0) {
        // Put in the file's place since it was looked at.
        const int err = errno;
        if (::stat(encoded.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return refuse(st.st_mode);
        return fail(cannotOpen, err);
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(cannotOpen, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(st.st_mode);
    }
    QString what = QStringLiteral("%1 could not be written").arg(path);
    const auto notTakenBack = [&](int err) {
        what += QStringLiteral(" (and what was written of it could not be taken back: %1)")
                    .arg(reason(err));
    };
    int err = 0;
    // At the end, where the system puts it anyway for a file opened to append.
    if (!writeAt(fd, bytes, st.st_size) || (toDisk && !flush(fd))) {
        err = errno;
        struct stat now;
        if (!made && ::fstat(fd, &now) == 0 && now.st_size != st.st_size &&
            !(truncate(fd, st.st_size) && (!toDisk || flush(fd))))
            notTakenBack(errno);
        ::close(fd);
    } else if (::close(fd) != 0) {
        // A full disk or quota may only show when the file is closed; it is
        // cut back through a new handle.
        err = errno;
        if (!made) {
            const int again = FileAccess::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat now;
            if (again < 0 || ::fstat(again, &now) != 0 ||
                (now.st_size > st.st_size && !truncate(again, st.st_size)))
                notTakenBack(errno);
            if (again >= 0)
                ::close(again);
        }
    }
    if (err == 0) {
        // A new file's name is in its folder, which is flushed too.
        if (made && toDisk)
            syncDirectory(QFileInfo(path).absolutePath());
        return true;
    }
    if (made && !remove(path))
        what += QStringLiteral(" (and the file made for it could not be removed: %1)")
                    .arg(reason(errno));
    return fail(what, err);
}

} // namespace FileAccess
