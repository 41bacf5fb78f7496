#pragma once

#include <QElapsedTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Waits until a byte can be read from `fd` (a pipe from a child process
// telling how far it came), reads it, and says whether one came within `ms`.
inline bool waitForByte(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int left = int(ms - t.elapsed());
        if (left <= 0)
            return false;
        const int n = ::poll(&p, 1, left);
        if (n > 0) {
            char c;
            return ::read(fd, &c, 1) == 1;
        }
        if (n < 0 && errno != EINTR)
            return false;
    }
}
