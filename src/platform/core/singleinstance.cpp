#include "platform/core/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ActivateRequest("activate\n");
const QString LockName = QStringLiteral("quintabell.lock");
// Connections that wait to be taken. More get "busy" at once, so a flood of
// them costs the listening copy nothing.
constexpr int Backlog = 8;
// The longest socket name a folder may leave room for: "/quintabell-" and
// 24 hex digits, and the terminating zero.
constexpr qsizetype SocketNameLength = 1 + 11 + 24 + 1;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// True when `path` is a folder of this user's that nobody else may enter.
// A link is followed only with `follow`: the runtime folder is the user's
// own setting, a name in the shared temporary folder is anybody's to make.
bool privateFolder(const QString& path, bool follow, QString* why)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, errorText(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = QStringLiteral("%1 is a link").arg(path);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is open to other users (mode %2)")
                   .arg(path)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    if (name.size() + SocketNameLength > qsizetype(sizeof(sockaddr_un::sun_path))) {
        *why = QStringLiteral("%1 is too long a name for a socket's folder").arg(path);
        return false;
    }
    return true;
}

bool socketAddress(const QString& path, sockaddr_un* addr, socklen_t* len)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (bytes.isEmpty() || bytes.size() >= qsizetype(sizeof addr->sun_path))
        return false;
    std::memcpy(addr->sun_path, bytes.constData(), size_t(bytes.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(bytes.size()) + 1);
    return true;
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void closeSocket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

enum class Reached { Connected, Nobody, Busy, Failed };

// Connects to the socket at `path`; the socket when Connected, else -1.
int connectTo(const QString& path, Reached* reached)
{
    sockaddr_un addr;
    socklen_t len;
    *reached = Reached::Failed;
    if (!socketAddress(path, &addr, &len))
        return -1;
    const int fd = newSocket();
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        *reached = Reached::Connected;
        return fd;
    }
    const int error = errno;
    closeSocket(fd);
    if (error == ENOENT || error == ECONNREFUSED)
        *reached = Reached::Nobody; // no socket, or one whose copy has ended
    else if (error == EAGAIN)
        *reached = Reached::Busy; // its queue is full
    return -1;
}

// The user and process at the other end of `fd`.
bool peerOf(int fd, ucred* cred)
{
    socklen_t len = sizeof *cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

bool sameUser(int fd)
{
    ucred cred;
    return peerOf(fd, &cred) && cred.uid == ::geteuid();
}

// Waits up to `ms` for `events` on `fd`; false on a timeout or an error.
bool waitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events);
}

void sendRequest(int fd)
{
    qsizetype sent = 0;
    while (sent < ActivateRequest.size()) {
        const ssize_t n = ::send(fd, ActivateRequest.constData() + sent,
                                 size_t(ActivateRequest.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, 1000))
            continue;
        else
            break;
    }
}

// Start-ups of this user's take turns under this lock, so that the check for
// a running copy and the start of listening are one step: a socket file is
// taken for a dead copy's, and replaced, only by whoever holds it.
class FolderLock
{
public:
    FolderLock(const QString& folder, int waitMs)
    {
        m_fd = ::open(QFile::encodeName(folder + u'/' + LockName).constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (m_fd < 0)
            return;
        // Held only for a moment by each start: waiting is polled, so that a
        // stopped copy that holds it cannot stop this one for good.
        const QDeadlineTimer deadline(waitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            ::usleep(2000);
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // which releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

SingleInstance::SingleInstance(const QString& programDirectory, QObject* parent)
    : QObject(parent), m_programDirectory(programDirectory)
{
}

SingleInstance::~SingleInstance()
{
    for (auto& [fd, caller] : m_callers) {
        delete caller.notifier;
        delete caller.deadline;
        closeSocket(fd);
    }
    delete m_notifier;
    if (m_listener >= 0) {
        // Under the lock, so that a copy starting now either reaches this one
        // or finds the name free; the file only if it is still this copy's.
        const FolderLock lock(QFileInfo(m_path).path(), 200);
        struct stat st;
        const QByteArray path = QFile::encodeName(m_path);
        if (::lstat(path.constData(), &st) == 0 && qulonglong(st.st_ino) == m_inode)
            ::unlink(path.constData());
        closeSocket(m_listener);
    }
}

QString SingleInstance::socketFolder(bool create, QString* why)
{
    QString runtimeWhy, tempWhy;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (privateFolder(runtime, true, &runtimeWhy))
            return runtime;
    }
    // Qt gives no temporary folder at all when $TMPDIR names a missing one.
    QString base = QDir::tempPath();
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    const QString temp = base + QStringLiteral("/quintabell-") + QString::number(::geteuid());
    // Made for nobody but this user; one made by anybody else is refused below.
    if (create)
        ::mkdir(QFile::encodeName(temp).constData(), 0700);
    if (privateFolder(temp, false, &tempWhy))
        return temp;
    if (why)
        *why = runtimeWhy.isEmpty() ? tempWhy : runtimeWhy + QStringLiteral("; ") + tempWhy;
    return QString();
}

QString SingleInstance::serverName(const QString& programDirectory)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qulonglong(getuid())));
    hash.addData(QByteArrayView("\n"));
    hash.addData(programDirectory.toUtf8());
    return QStringLiteral("quintabell-") + QString::fromLatin1(hash.result().toHex().left(24));
}

SingleInstance::Listener SingleInstance::probe(const QString& path, qint64* pid)
{
    Reached reached;
    const int fd = connectTo(path, &reached);
    if (reached == Reached::Busy)
        return Listener::Busy;
    if (fd < 0)
        return Listener::None;
    ucred cred;
    const bool known = peerOf(fd, &cred);
    closeSocket(fd);
    if (!known || cred.uid != ::geteuid())
        return Listener::Stranger;
    if (pid)
        *pid = cred.pid;
    return Listener::Ours;
}

bool SingleInstance::claim()
{
    QString why;
    const QString folder = socketFolder(true, &why);
    if (folder.isEmpty()) {
        m_problem = QStringLiteral("no folder of this user's only for the socket: ") + why;
        return true;
    }
    // Without the lock (a start-up that hangs while it holds it) the check is
    // still made, only not as one step with the listening.
    const FolderLock lock(folder, 3000);
    return claimLocked(folder + u'/' + serverName(m_programDirectory));
}

bool SingleInstance::claimLocked(const QString& path)
{
    const QDeadlineTimer busyFor(1000);
    for (;;) {
        Reached reached;
        const int fd = connectTo(path, &reached);
        if (reached == Reached::Connected) {
            const bool ours = sameUser(fd);
            // Someone else listening there is not our copy: told nothing,
            // and replaced below.
            if (ours)
                sendRequest(fd);
            closeSocket(fd);
            if (ours)
                return false;
            break;
        }
        if (reached != Reached::Busy)
            break;
        // A copy that is busy with other callers: it runs, so this one ends,
        // but it is asked to come forward if it makes room soon.
        if (busyFor.hasExpired())
            return false;
        ::usleep(20 * 1000);
    }
    // When listening fails, running is better than not starting; problem()
    // says why.
    listenOn(path);
    return true;
}

bool SingleInstance::listenOn(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            m_problem = QStringLiteral("%1 is in the way of the socket").arg(path);
            return false;
        }
        // A dead copy's socket, or a stranger's: nobody answers for us there.
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            m_problem = QStringLiteral("%1 cannot be replaced: %2").arg(path, errorText(errno));
            return false;
        }
    }
    sockaddr_un addr;
    socklen_t len;
    if (!socketAddress(path, &addr, &len)) {
        m_problem = QStringLiteral("%1 is too long a name for a socket").arg(path);
        return false;
    }
    const int fd = newSocket();
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, Backlog) != 0 || ::lstat(name.constData(), &st) != 0) {
        m_problem = QStringLiteral("cannot listen on %1: %2").arg(path, errorText(errno));
        closeSocket(fd);
        return false;
    }
    m_path = path;
    m_inode = qulonglong(st.st_ino);
    m_listener = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(200);
    connect(m_retry, &QTimer::timeout, this, &SingleInstance::resumeListening);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (m_callers.size() < size_t(MaxCallers)) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the caller stays queued, and is tried
                // again in a moment rather than at once and for ever.
                m_notifier->setEnabled(false);
                m_retry->start();
            }
            return; // nobody waiting any more
        }
        if (!sameUser(fd)) {
            closeSocket(fd);
            continue;
        }
        Caller& caller = m_callers[fd];
        caller.notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(caller.notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        caller.deadline = new QTimer(this);
        caller.deadline->setSingleShot(true);
        connect(caller.deadline, &QTimer::timeout, this, [this, fd] { drop(fd); });
        caller.deadline->start(CallerTimeoutMs);
        readFrom(fd); // what came with the connection
    }
    // The rest wait in the queue until a caller is done.
    m_notifier->setEnabled(false);
}

void SingleInstance::resumeListening()
{
    if (m_notifier && !m_retry->isActive() && m_callers.size() < size_t(MaxCallers))
        m_notifier->setEnabled(true);
}

void SingleInstance::readFrom(int fd)
{
    char buffer[64];
    for (;;) {
        auto it = m_callers.find(fd);
        if (it == m_callers.end())
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return; // the rest comes later, or the deadline ends the caller
        if (n <= 0) {
            drop(fd); // the caller has hung up
            return;
        }
        QByteArray& pending = it->second.pending;
        pending.append(buffer, n);
        // One line per caller, and only the one line is ever said: anything
        // else ends the caller at once.
        const bool asked = pending.startsWith(ActivateRequest);
        if (asked || !ActivateRequest.startsWith(pending)) {
            drop(fd);
            if (asked)
                emit activationRequested();
            return;
        }
    }
}

void SingleInstance::drop(int fd)
{
    auto it = m_callers.find(fd);
    if (it == m_callers.end())
        return;
    // Deleted later: this may run inside the notifier's or the timer's signal.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    it->second.deadline->stop();
    it->second.deadline->deleteLater();
    m_callers.erase(it);
    closeSocket(fd);
    resumeListening();
}
