#include "storage/booklock.h"

#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "storage/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString DataFileName()
{
    return DataPath + QStringLiteral("quintabl.dat");
}

FileIdentity KnownBook;

namespace {

// The lock every holder in this process shares: the data file open, and how.
struct HeldLock
{
    int fd = -1;
    int depth = 0;
    bool exclusive = false;
    bool writable = false;
};
HeldLock g_lock;

// A child process holds nothing of its parent's: its descriptor would share
// the parent's lock, so the child lets it go and locks for itself.
void forgetLockInChild()
{
    if (g_lock.fd >= 0)
        ::close(g_lock.fd);
    g_lock = HeldLock();
}
const int g_atFork = ::pthread_atfork(nullptr, nullptr, forgetLockInChild);

// How long the store waits for another copy of the program to finish its
// write (the window waits with it) before it says the book is busy.
constexpr int LockWaitMs = 5000;

// The message for one of the store's files that is not a plain file.
QString notPlainFile(const QString& what, const QString& name, mode_t mode)
{
    const QString target = DurableFile::linkTarget(name);
    const QString link = target == name ? QString() : QStringLiteral(" (a link to %1)").arg(target);
    return QStringLiteral("%1 %2%3 is %4, not a plain file, so Quintabell neither reads it nor "
                          "writes to it.")
        .arg(what, name, link, KindOf(mode));
}

// Opens the data file for `lock`: for reading and writing where it may be
// written, else for reading; created empty when missing. Never waits on a
// pipe or device put at its name: such a file is not taken, and `problem`
// says what it is.
int openBook(bool wantWrite, bool* writable, int* err, QString* problem)
{
    const QString name = DataFileName();
    const QString what = QStringLiteral("The phone book file");
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (int tries = 0; tries < 5; ++tries) {
        int fd = wantWrite ? FileAccess::open(name, O_RDWR | flags) : -1;
        *writable = fd >= 0;
        if (fd < 0 &&
            (!wantWrite || errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR))
            fd = FileAccess::open(name, O_RDONLY | flags);
        if (fd >= 0)
            return KeepIfPlain(fd, what, name, problem) ? fd : -1;
        if (errno != ENOENT) {
            *err = errno;
            *problem = NotPlainProblem(what, name, *err);
            return -1;
        }
        // The first open makes the book, empty; its name goes to disk at once.
        fd = FileAccess::open(name, O_RDWR | O_CREAT | O_EXCL | flags, 0666);
        if (fd >= 0) {
            *writable = true;
            FileAccess::syncDirectory(QFileInfo(DurableFile::linkTarget(name)).absolutePath());
            return fd;
        }
        if (errno != EEXIST) {
            *err = errno;
            return -1;
        }
        // Made by someone else meanwhile: open that one.
    }
    *err = EAGAIN;
    return -1;
}

QString busyMessage()
{
    return QStringLiteral("The phone book %1 is being changed by another program, perhaps "
                          "another copy of Quintabell. Please try again in a moment.")
        .arg(DataFileName());
}

// Flock errors of a file system that has no such locks: the book is then
// used unlocked, as it would be by a single copy.
bool noLocksHere(int err)
{
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

} // namespace

BookLock::BookLock(Kind kind, int waitMs)
{
    const qint64 waitLimit = waitMs < 0 ? LockWaitMs : waitMs;
    if (g_lock.depth > 0) {
        // A writer inside a reader would write under a lock that other copies
        // of the program share: a fault of the program, refused in every build.
        if (kind == Exclusive && !g_lock.exclusive) {
            m_result = StoreResult::failure(
                QStringLiteral("Quintabell was to change the phone book %1 while it was only "
                               "reading it, which it must never do (a fault of the program). "
                               "Nothing was written.")
                    .arg(DataFileName()));
            return;
        }
        ++g_lock.depth;
        m_held = true;
        return;
    }
    const bool exclusive = kind == Exclusive;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool writable = false;
        int err = 0;
        QString problem;
        const int fd = openBook(exclusive, &writable, &err, &problem);
        if (fd < 0) {
            m_result = StoreResult::failure(problem.isEmpty() ? OpenFailure(DataFileName(), err)
                                                              : problem);
            return;
        }
        int rc;
        for (;;) {
            rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
            if (rc == 0)
                break;
            if (errno == EINTR)
                continue;
            if (noLocksHere(errno)) {
                rc = 0;
                break;
            }
            if (errno != EWOULDBLOCK || waited.elapsed() >= waitLimit)
                break;
            ::usleep(2000);
        }
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            m_result = StoreResult::failure(
                err == EWOULDBLOCK ? busyMessage()
                                   : QStringLiteral("The phone book file %1 could not be locked: "
                                                    "%2.")
                                         .arg(DataFileName(), DurableFile::systemError(err)));
            return;
        }
        // Locked: but a writer may have replaced the file while this one
        // waited for it, and the name now stands for the new one.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 &&
            ::stat(QFile::encodeName(DataFileName()).constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            g_lock = HeldLock{fd, 1, exclusive, writable};
            m_held = true;
            return;
        }
        ::close(fd);
        if (waited.elapsed() > waitLimit) {
            m_result = StoreResult::failure(busyMessage());
            return;
        }
    }
}

int BookLock::handle() const
{
    return m_held ? g_lock.fd : -1;
}

bool BookLock::writable() const
{
    return m_held && g_lock.writable;
}

void BookLock::handOn(int newFile)
{
    ::dup2(newFile, g_lock.fd);
    ::close(newFile);
    g_lock.writable = true;
}

void BookLock::release()
{
    if (!m_held)
        return;
    m_held = false;
    if (g_lock.depth > 0 && --g_lock.depth == 0) {
        ::close(g_lock.fd);
        g_lock = HeldLock();
    }
}

FileIdentity IdentityOf(int fd)
{
    FileIdentity id;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return id;
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeSec = qint64(st.st_mtim.tv_sec);
    id.mtimeNsec = long(st.st_mtim.tv_nsec);
    return id;
}

bool IsKnownBook(const BookLock& lock)
{
    return IdentityOf(lock.handle()) == KnownBook;
}

QString ChangedElsewhere(const QString& notDone)
{
    return QStringLiteral("%1: the phone book %2 was changed elsewhere since it was read, "
                          "perhaps by another copy of Quintabell. The list now shows the "
                          "phone book as it is.")
        .arg(notDone, DataFileName());
}

bool KeepIfPlain(int fd, const QString& what, const QString& name, QString* problem)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return true;
    const int err = errno;
    *problem = ::fstat(fd, &st) == 0 ? notPlainFile(what, name, st.st_mode)
                                     : QStringLiteral("%1 %2 could not be opened: %3.")
                                           .arg(what, name, DurableFile::systemError(err));
    ::close(fd);
    return false;
}

QString NotPlainProblem(const QString& what, const QString& name, int err)
{
    struct stat st;
    if (err != ENOENT && ::stat(QFile::encodeName(name).constData(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        return notPlainFile(what, name, st.st_mode);
    return QString();
}

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no plain file");
}

QString OpenFailure(const QString& name, int err)
{
    // A folder where no book can be kept is told as such, and the same way
    // at every try, rather than by the system's word for the file.
    if (name.startsWith(DataPath))
        if (const QString folder = DataFolderProblem(); !folder.isEmpty())
            return folder;
    return QStringLiteral("The phone book file %1 could not be opened or created: %2.")
        .arg(name, DurableFile::systemError(err));
}
