#include "durablefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableFile {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

namespace {

bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + systemError(err);
    return false;
}

bool writeAllAt(int fd, const QByteArray& data, off_t pos)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        ssize_t n = ::pwrite(fd, p, size_t(left), pos);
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

bool readAll(int fd, QByteArray* data)
{
    data->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data->append(buffer, n);
    }
}

// For a file whose folder takes no new file: writes `data` over the file
// where it stands and flushes it. Not atomic, so on a failure the old
// content is put back as far as the disk lets it.
bool rewriteInPlace(const QString& name, const QByteArray& data, QString* error)
{
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open %1").arg(name), errno);
    QByteArray old;
    if (!readAll(fd, &old)) {
        const int err = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Cannot read %1").arg(name), err);
    }
    if (writeAllAt(fd, data, 0) && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0)
        return ::close(fd) == 0 || fail(error, QStringLiteral("Cannot close %1").arg(name), errno);
    const int err = errno;
    if (writeAllAt(fd, old, 0) && ::ftruncate(fd, off_t(old.size())) == 0)
        ::fsync(fd);
    ::close(fd);
    return fail(error, QStringLiteral("Cannot write %1").arg(name), err);
}

} // namespace

QString linkTarget(const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(name.constData(), buffer, sizeof buffer);
        if (n <= 0 || size_t(n) >= sizeof buffer)
            break;
        const QByteArray link(buffer, n);
        if (link.startsWith('/')) {
            name = link;
        } else {
            const qsizetype slash = name.lastIndexOf('/');
            name = (slash < 0 ? QByteArray() : name.left(slash + 1)) + link;
        }
    }
    return QFile::decodeName(name);
}

bool mayWrite(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Opening for writing asks the system the same question a write would,
    // for the file itself; renaming over it would only ask its folder.
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == ENOENT)
        return true;
    return fail(error, QStringLiteral("Cannot write %1").arg(path), errno);
}

bool syncDirectoryOf(const QString& path, QString* error)
{
    const QString dir = QFileInfo(path).absolutePath();
    const QByteArray dirName = QFile::encodeName(dir);
    int fd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open the folder %1").arg(dir), errno);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the rename itself is done.
    if (rc != 0 && err != EINVAL && err != EROFS)
        return fail(error, QStringLiteral("Cannot flush the folder %1").arg(dir), err);
    return true;
}

bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, InPlace inPlace)
{
    // A link stays a link: what it points to is replaced, in its own folder.
    const QString real = linkTarget(target);
    const QString tempReal =
        real == target ? tempName
                       : QFileInfo(real).absolutePath() + u'/' + QFileInfo(tempName).fileName();
    const QByteArray tmp = QFile::encodeName(tempReal);
    const QByteArray dst = QFile::encodeName(real);

    if (!mayWrite(real, error))
        return false;
    struct stat st;
    const bool exists = ::stat(dst.constData(), &st) == 0;
    // The original's mode, or for a new file what the umask leaves of 0666.
    const mode_t mode = exists ? mode_t(st.st_mode & 07777) : mode_t(0666);

    // Whatever lies at the temporary name (a file left by a removal that was
    // cut off, or a link someone put there) is removed, not written through.
    const int unlinkErr = ::unlink(tmp.constData()) == 0 ? 0 : errno;
    int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        // A leftover that a locked folder would not let go of.
        if (err == EEXIST && (unlinkErr == EACCES || unlinkErr == EPERM))
            err = unlinkErr;
        if (exists && inPlace == InPlace::WhenFolderLocked && (err == EACCES || err == EPERM))
            return rewriteInPlace(real, data, error);
        return fail(error, QStringLiteral("Cannot create %1").arg(tempReal), err);
    }

    auto abandon = [&](const QString& what, int err) {
        ::close(fd);
        ::unlink(tmp.constData());
        return fail(error, what, err);
    };

    if (!writeAllAt(fd, data, 0))
        return abandon(QStringLiteral("Cannot write %1").arg(tempReal), errno);
    // The umask may have taken bits the original has; it never adds any, so
    // the file was at no moment open to more people than the original.
    if (exists)
        ::fchmod(fd, mode);
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot flush %1 to disk").arg(tempReal), errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.constData());
        return fail(error, QStringLiteral("Cannot close %1").arg(tempReal), err);
    }
    if (::rename(tmp.constData(), dst.constData()) != 0) {
        int err = errno;
        ::unlink(tmp.constData());
        return fail(error, QStringLiteral("Cannot rename %1 to %2").arg(tempReal, real), err);
    }
    QString ignored;
    syncDirectoryOf(real, &ignored);
    return true;
}

} // namespace DurableFile
