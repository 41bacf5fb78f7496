// A process for the tests of the one-copy check to start beside them, under
// another user's id where the test needs one. It says what it did on stdout,
// one line each, and ends when its stdin is closed.
//
//   instancepeer claim DIRECTORY [--wait]
//       Claims as the program does for DIRECTORY and prints "first" or
//       "second" (and "problem: ..." when the check could not be made). The
//       first stays, printing "activated" for each copy that asks it to come
//       forward. --wait: prints "ready", then claims only once a line has
//       come on stdin, so that several can be let go at the same moment.
//   instancepeer listen NAME
//       Listens on the socket NAME (a leading "@" for an abstract name) and
//       prints "listening" or "failed: ...". Each line "report" on stdin is
//       answered with "seen N BYTES": the callers so far and what they said.
//   instancepeer flood PATH COUNT MS
//       Opens up to COUNT connections to PATH within MS milliseconds, says
//       nothing on them, and prints "connected N". Each line "report" is
//       answered with "closed N": how many of them the other end has closed.
#include "platform/core/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One line from stdin; false at its end.
bool readLine(std::string* line)
{
    line->clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
}

bool address(const std::string& name, sockaddr_un* addr, socklen_t* len)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (name.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, name.data(), name.size());
    if (name[0] == '@')
        addr->sun_path[0] = '\0'; // abstract: the length is exact
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
    return true;
}

int claim(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool wait = argc > 3 && std::strcmp(argv[3], "--wait") == 0;
    std::string line;
    if (wait) {
        say("ready");
        if (!readLine(&line))
            return 1;
    }
    SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    const bool first = instance.claim();
    if (!instance.problem().isEmpty())
        say("problem: " + instance.problem().toStdString());
    say(first ? "first" : "second");
    if (!first)
        return 0;
    QObject::connect(&instance, &SingleInstance::activationRequested, [] { say("activated"); });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

int listen(const char* name)
{
    sockaddr_un addr;
    socklen_t len;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!address(name, &addr, &len) || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 16) != 0) {
        say(std::string("failed: ") + std::strerror(errno));
    } else {
        say("listening");
    }
    int seen = 0;
    std::string said;
    std::string line;
    while (readLine(&line)) {
        if (line != "report")
            continue;
        // Every caller that has come by now, and what it sent right away.
        for (;;) {
            const int caller = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0)
                break;
            ++seen;
            pollfd p{caller, POLLIN, 0};
            char buffer[64];
            while (::poll(&p, 1, 200) > 0) {
                const ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                for (ssize_t i = 0; i < n; ++i)
                    said += buffer[i] == '\n' ? std::string("\\n") : std::string(1, buffer[i]);
            }
            ::close(caller);
        }
        say("seen " + std::to_string(seen) + " " + said);
    }
    return 0;
}

int flood(const char* path, int count, int ms)
{
    // Room for every connection, whatever limit the test runs under.
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(count) + 64) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY
                             ? rlim_t(count) + 64
                             : std::min(limit.rlim_max, rlim_t(count) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_un addr;
    socklen_t len;
    if (!address(path, &addr, &len)) {
        say("failed: too long a name");
        return 1;
    }
    std::vector<int> open;
    const QDeadlineTimer deadline(ms);
    while (int(open.size()) < count && !deadline.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            say(std::string("failed: ") + std::strerror(errno));
            break;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            open.push_back(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN) {
            say(std::string("failed: ") + std::strerror(error));
            break;
        }
        ::usleep(500); // its queue is full: try again as soon as it takes one
    }
    say("connected " + std::to_string(open.size()));
    std::string line;
    while (readLine(&line)) {
        if (line != "report")
            continue;
        int closed = 0;
        for (const int fd : open) {
            pollfd p{fd, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0)
                ++closed;
        }
        say("closed " + std::to_string(closed));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "claim")
        return claim(argc, argv);
    if (mode == "listen")
        return listen(argv[2]);
    if (mode == "flood" && argc > 4)
        return flood(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: instancepeer claim DIR [--wait] | listen NAME | "
                         "flood PATH COUNT MS\n");
    return 2;
}
