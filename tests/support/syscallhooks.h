#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

// Stand-ins for a few system calls, for tests that need the disk to fail in
// ways the kernel offers no switch for (a flush that reports an I/O error, a
// cut that fails) or need to see a file the moment it is made. Linked only
// into the tests that use them: the definitions in the test executable take
// the place of the C library's for the program code linked into it. Each call
// goes straight to the kernel unless a hook is set.
namespace SyscallHooks {

// Returns 0 to let the call through, or an errno value to fail it with.
using FdHook = std::function<int(int fd)>;
void onFsync(FdHook hook);
void onFtruncate(FdHook hook);

// Called after every open with O_CREAT or O_TMPFILE that succeeded, with the
// path (for a file made without a name, its folder) and the permission bits
// the file has right then.
using CreateHook = std::function<void(const QString& path, mode_t mode)>;
void onCreate(CreateHook hook);

void clear();

// The name an open descriptor stands for.
QString pathOf(int fd);

// Clears every hook when it goes, so a failed check leaves none behind.
class Scope
{
public:
    Scope() = default;
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace SyscallHooks
