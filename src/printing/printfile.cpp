#include "printfile.h"

#include "durablefile.h"
#include "settings.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString PrintFileName()
{
    return AppPath + QStringLiteral("quintprn.txt");
}

namespace {

bool fail(QString* why, const QString& what, int err)
{
    *why = what + QStringLiteral(": ") + DurableFile::systemError(err) + u'.';
    return false;
}

// Cuts the file back to `size`, through a new handle when the old one is gone.
void cutBack(const QByteArray& path, int fd, off_t size)
{
    if (fd >= 0) {
        (void)::ftruncate(fd, size);
        return;
    }
    const int again = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (again < 0)
        return;
    struct stat st;
    if (::fstat(again, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > size)
        (void)::ftruncate(again, size);
    ::close(again);
}

} // namespace

bool AppendToFile(const QString& name, const QByteArray& bytes, QString* why)
{
    const QByteArray path = QFile::encodeName(name);
    // Not blocking: a pipe or device put in the file's place must not hang
    // the window; it is refused below.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(why, QStringLiteral("The print file %1 cannot be opened").arg(name), errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(why, QStringLiteral("The print file %1 cannot be read").arg(name), err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("The print file %1 is not a plain file.").arg(name);
        return false;
    }
    const off_t oldSize = st.st_size;

    const char* p = bytes.constData();
    qint64 left = bytes.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= n;
    }
    if (err != 0) {
        cutBack(path, fd, oldSize);
        ::close(fd);
        return fail(why, QStringLiteral("The print file %1 could not be written").arg(name), err);
    }
    // A full disk or quota may only show when the file is closed.
    if (::close(fd) != 0) {
        err = errno;
        cutBack(path, -1, oldSize);
        return fail(why, QStringLiteral("The print file %1 could not be written").arg(name), err);
    }
    return true;
}
