// The C library may wrap open() in an inline checker that would clash with
// the definition here.
#undef _FORTIFY_SOURCE

#include "syscallhooks.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Plain pointers: the calls below may come before any constructor has run.
SyscallHooks::FdHook* g_fsync = nullptr;
SyscallHooks::FdHook* g_ftruncate = nullptr;
SyscallHooks::CreateHook* g_create = nullptr;

template <typename Hook> void replace(Hook*& slot, Hook hook)
{
    delete slot;
    slot = hook ? new Hook(std::move(hook)) : nullptr;
}

int failWith(int err)
{
    errno = err;
    return -1;
}

} // namespace

namespace SyscallHooks {

void onFsync(FdHook hook)
{
    replace(g_fsync, std::move(hook));
}
void onFtruncate(FdHook hook)
{
    replace(g_ftruncate, std::move(hook));
}
void onCreate(CreateHook hook)
{
    replace(g_create, std::move(hook));
}
void clear()
{
    onFsync(nullptr);
    onFtruncate(nullptr);
    onCreate(nullptr);
}

QString pathOf(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

} // namespace SyscallHooks

extern "C" {

int fsync(int fd)
{
    if (g_fsync) {
        if (const int err = (*g_fsync)(fd))
            return failWith(err);
    }
    return int(::syscall(SYS_fsync, fd));
}

int ftruncate(int fd, off_t length)
{
    if (g_ftruncate) {
        if (const int err = (*g_ftruncate)(fd))
            return failWith(err);
    }
    return int(::syscall(SYS_ftruncate, fd, length));
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if ((flags & O_CREAT) || unnamed) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (fd >= 0 && ((flags & O_CREAT) || unnamed) && g_create) {
        struct stat st;
        if (::fstat(fd, &st) == 0)
            (*g_create)(QFile::decodeName(path), st.st_mode & 07777);
    }
    return fd;
}

} // extern "C"
