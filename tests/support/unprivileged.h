#pragma once

#include <cerrno>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Root may write any file whatever its permissions, so tests of read-only
// files and folders run their steps in a forked child that first gives up
// root for the user nobody; run by a user, the child simply runs them.
namespace Unprivileged {

// The child's exit code when it could not give up root.
constexpr int CannotSetUp = 77;

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// How a child process ended: its exit code, or 128 + the signal that killed it.
inline int waitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child without root and returns its result as the child's
// exit code (0 to 76 are the body's to use), or CannotSetUp.
inline int run(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (isRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                         ::setuid(65534) != 0 || ::geteuid() == 0))
            ::_exit(CannotSetUp);
        ::_exit(body());
    }
    return waitForChild(pid);
}

// The permission bits that make a test's folder writable, or only readable,
// for the user the child runs as (nobody cannot enter a folder of root's
// that is not open to all).
inline mode_t writableFolder()
{
    return isRoot() ? 0777 : 0700;
}
inline mode_t readOnlyFolder()
{
    return isRoot() ? 0755 : 0555;
}

} // namespace Unprivileged
