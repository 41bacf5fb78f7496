#include "convert/inputfile.h"

#include "platform/core/durablefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a name that is no plain file or pipe stands for, or an empty text.
QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    if (!S_ISREG(mode) && !S_ISFIFO(mode))
        return QStringLiteral("it is not a file");
    return QString();
}

QString tooLarge(qint64 limit)
{
    const QString most = limit % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(limit >> 20)
                                                : QStringLiteral("%1 bytes").arg(limit);
    return QStringLiteral("it is larger than %1, the most an import reads; split it into "
                          "smaller files")
        .arg(most);
}

// Reads `fd` to its end, at most `limit` bytes. A descriptor without
// blocking is waited for; a pipe's end is where its writer left it (a pipe
// that has had no writer yet reads as empty, and is waited for too).
bool readAll(int fd, qint64 limit, QByteArray* data, QString* why, qint64 expected = 0)
{
    data->clear();
    constexpr qint64 Chunk = 1 << 20;
    // A plain file is read in one piece of its size and one byte more, which
    // tells its end (or that it grew): no buffer grown and copied on the way.
    const qint64 whole = expected > 0 ? std::min(expected + 1, limit + 1) : 0;
    short events = 0;
    for (;;) {
        const qint64 room =
            data->size() < whole ? whole - data->size() : std::min(Chunk, limit + 1 - data->size());
        const qsizetype at = data->size();
        data->resize(at + qsizetype(room));
        const ssize_t n = ::read(fd, data->data() + at, size_t(room));
        const int err = errno;
        data->resize(at + std::max<qsizetype>(n, 0));
        if (n > 0) {
            if (data->size() > limit) {
                data->clear();
                *why = tooLarge(limit);
                return false;
            }
            continue;
        }
        if (n < 0 && err == EINTR)
            continue;
        if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) {
            *why = DurableFile::systemError(err);
            return false;
        }
        struct stat st;
        const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
        // The end: of a file, or of a pipe whose writer has come and gone.
        if (n == 0 && (!pipe || (events & POLLHUP)))
            return true;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) {
            if (errno != EINTR) {
                *why = DurableFile::systemError(errno);
                return false;
            }
        }
        events = p.revents;
    }
}

} // namespace

bool ReadInputFile(const QString& fileName, qint64 limit, QByteArray* data, QString* why)
{
    if (fileName == QLatin1String("-")) {
        // Whatever the caller gave as standard input (a terminal too) is read;
        // only a folder has nothing to read.
        struct stat st;
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISDIR(st.st_mode)) {
            *why = notAFile(st.st_mode);
            return false;
        }
        return readAll(STDIN_FILENO, limit, data, why);
    }

    const QByteArray name = QFile::encodeName(fileName);
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        // A socket cannot be opened at all: say what it is.
        if (err == ENXIO && ::stat(name.constData(), &st) == 0 && !notAFile(st.st_mode).isEmpty())
            *why = notAFile(st.st_mode);
        else
            *why = DurableFile::systemError(err);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *why = DurableFile::systemError(errno);
        ::close(fd);
        return false;
    }
    if (const QString what = notAFile(st.st_mode); !what.isEmpty()) {
        *why = what;
        ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > limit) {
        *why = tooLarge(limit);
        ::close(fd);
        return false;
    }
    // A plain file is read with blocking reads; a pipe stays without
    // blocking, so that its writer is waited for (reopening it to block would
    // let a writer that is already there write into a pipe without a reader).
    if (S_ISREG(st.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool ok = readAll(fd, limit, data, why, S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
    ::close(fd);
    return ok;
}
