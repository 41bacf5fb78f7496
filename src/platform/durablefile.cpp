#include "durablefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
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
        left -= n;
    }
    return true;
}

} // namespace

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
                 QString* error)
{
    const QByteArray tmp = QFile::encodeName(tempName);
    const QByteArray dst = QFile::encodeName(target);

    mode_t mode = 0666;
    struct stat st;
    bool keepMode = ::stat(dst.constData(), &st) == 0;
    if (keepMode)
        mode = st.st_mode & 07777;

    int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create %1").arg(tempName), errno);

    auto abandon = [&](const QString& what, int err) {
        ::close(fd);
        ::unlink(tmp.constData());
        return fail(error, what, err);
    };

    if (!writeAll(fd, data))
        return abandon(QStringLiteral("Cannot write %1").arg(tempName), errno);
    if (keepMode)
        ::fchmod(fd, mode);
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot flush %1 to disk").arg(tempName), errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.constData());
        return fail(error, QStringLiteral("Cannot close %1").arg(tempName), err);
    }
    if (::rename(tmp.constData(), dst.constData()) != 0) {
        int err = errno;
        ::unlink(tmp.constData());
        return fail(error, QStringLiteral("Cannot rename %1 to %2").arg(tempName, target), err);
    }
    QString ignored;
    syncDirectoryOf(target, &ignored);
    return true;
}

} // namespace DurableFile
