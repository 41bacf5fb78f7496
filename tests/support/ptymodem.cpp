#include "ptymodem.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyModem::PtyModem()
{
    char name[256] = {};
    // No termios given: the kernel's defaults.
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_path = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyModem::~PtyModem()
{
    if (m_slave >= 0) {
        ::tcflow(m_slave, TCOON);
        ::close(m_slave);
    }
    if (m_master >= 0)
        ::close(m_master);
}

QByteArray PtyModem::received(int waitMs)
{
    QByteArray out;
    int wait = waitMs;
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            return out;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, n);
        wait = 100;
    }
}

namespace {

// Writes until the line takes nothing more for a while: the kernel moves data
// on to the other side a moment after it was written.
void writeUntilFull(int fd)
{
    const QByteArray chunk(1024, 'x');
    int fullInARow = 0;
    while (fullInARow < 3) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (n < 0 && errno == EAGAIN) {
            ++fullInARow;
            ::usleep(50000);
        } else if (n < 0) {
            break;
        } else {
            fullInARow = 0;
        }
    }
}

} // namespace

void PtyModem::fillBuffer()
{
    // Written from a descriptor of our own, never read. A pseudo-terminal
    // finds a few more kilobytes of room once its output processing is
    // turned off, as the program does before it writes: fill it in both
    // modes, then give the line its settings back.
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    termios saved{};
    ::tcgetattr(fd, &saved);
    writeUntilFull(fd);
    termios raw = saved;
    raw.c_oflag &= ~tcflag_t(OPOST);
    ::tcsetattr(fd, TCSANOW, &raw);
    writeUntilFull(fd);
    ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
}

void PtyModem::stopOutput()
{
    ::tcflow(m_slave, TCOOFF);
}

void PtyModem::resumeOutput()
{
    ::tcflow(m_slave, TCOON);
}
