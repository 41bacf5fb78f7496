#include "platform/core/serialdevice.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace SerialDevice {

QString devicePath(const QString& port)
{
    if (port.startsWith(u'/'))
        return port;
    if (!port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QString();
    QStringView number = QStringView(port).mid(3);
    if (number.endsWith(u':'))
        number.chop(1);
    // Digits only: toInt() would also take a sign or blanks.
    if (number.isEmpty() || number.size() > 4 ||
        !std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
        return QString();
    const int n = number.toInt();
    if (n < 1)
        return QString();
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

namespace {

Result failed(const QString& reason)
{
    return Result{false, reason};
}

QString errorText(int error)
{
    return qt_error_string(error);
}

// Waits until the driver has sent what it holds, or the time is up.
bool drained(int fd, const QDeadlineTimer& deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (deadline.hasExpired())
            return false;
        ::usleep(10000);
    }
}

} // namespace

Result writeLine(const QString& port, const QByteArray& bytes, int limitMs)
{
    if (port.isEmpty())
        return failed(QStringLiteral("No modem port is set (the modemport setting is empty)."));
    const QString path = devicePath(port);
    if (path.isEmpty())
        return failed(QStringLiteral("The modem port \"%1\" names no serial port: give COM1, COM2, "
                                     "... or the path of the device, such as /dev/ttyUSB0.")
                          .arg(port));
    const QString named = path == port ? port : QStringLiteral("%1 (%2)").arg(port, path);

    // Without O_NONBLOCK a port whose modem gives no carrier would hold the
    // open until there is one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(
            QStringLiteral("The modem port %1 cannot be opened: %2.").arg(named, errorText(errno)));

    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        // Writing into a plain file would overwrite its first bytes.
        return failed(QStringLiteral("The modem port %1 is not a device.").arg(named));
    }

    // A terminal's output processing would turn the line end CR LF into
    // CR CR LF; the modem must get the bytes as written. The other settings
    // (speed, framing, handshake) stay as the device has them, and the
    // output processing is given back afterwards.
    termios saved{};
    const bool tty = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_oflag &= ~tcflag_t(OPOST);
        if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
            const int error = errno;
            ::close(fd);
            return failed(QStringLiteral("The modem port %1 cannot be set up for writing: %2.")
                              .arg(named, errorText(error)));
        }
    }

    const QDeadlineTimer deadline(limitMs);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        // The port holds it back (flow control, a full buffer): wait for room.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(std::min<qint64>(left, 50)));
    }
    bool whole = done == bytes.size() && error == 0;
    if (tty && whole)
        whole = drained(fd, deadline);
    // What is still queued would make the close wait for the driver's
    // closing delay (30 seconds on a serial port).
    if (tty && !whole)
        ::tcflush(fd, TCOFLUSH);
    if (tty)
        ::tcsetattr(fd, TCSANOW, &saved);
    if (::close(fd) != 0 && whole && errno != EINTR)
        error = errno;

    if (error != 0)
        return failed(QStringLiteral("The modem port %1 cannot be written: %2.")
                          .arg(named, errorText(error)));
    if (!whole)
        return failed(QStringLiteral("The modem port %1 did not take the whole line within %2 "
                                     "seconds (is the modem switched on and connected?); the "
                                     "rest of it was discarded.")
                          .arg(named)
                          .arg(limitMs / 1000.0));
    return Result{true, QString()};
}

} // namespace SerialDevice
