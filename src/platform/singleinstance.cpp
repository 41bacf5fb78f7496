#include "singleinstance.h"

#include <QCryptographicHash>
#include <QSocketNotifier>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ActivateRequest("activate\n");
// A line longer than the request is not one.
constexpr qsizetype MaxLine = 64;

// The address of the abstract socket `name`: a zero octet, then the name,
// its length exact. False when the name is too long for an address.
bool abstractAddress(const QString& name, sockaddr_un* addr, socklen_t* len)
{
    const QByteArray bytes = name.toUtf8();
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (qsizetype(bytes.size()) + 1 > qsizetype(sizeof addr->sun_path))
        return false;
    std::memcpy(addr->sun_path + 1, bytes.constData(), size_t(bytes.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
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

// True when the process at the other end runs as this user.
bool sameUser(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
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

// Asks a running copy to come forward; false when none of ours answers.
bool askRunningCopy(const QString& name)
{
    sockaddr_un addr;
    socklen_t len;
    if (!abstractAddress(name, &addr, &len))
        return false;
    const int fd = newSocket();
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EAGAIN) {
        // The copy is busy taking other callers: give it a second.
        for (int i = 0; i < 20 && rc != 0 && errno == EAGAIN; ++i) {
            ::usleep(50 * 1000);
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
        }
    }
    // Someone else holding our name is not our copy.
    if (rc != 0 || !sameUser(fd)) {
        closeSocket(fd);
        return false;
    }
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
    closeSocket(fd);
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& programDirectory, QObject* parent)
    : QObject(parent), m_name(serverName(programDirectory))
{
}

SingleInstance::~SingleInstance()
{
    for (auto& [fd, caller] : m_callers) {
        delete caller.notifier;
        closeSocket(fd);
    }
    delete m_notifier;
    closeSocket(m_listener);
}

QString SingleInstance::serverName(const QString& programDirectory)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qulonglong(getuid())));
    hash.addData(QByteArrayView("\n"));
    hash.addData(programDirectory.toUtf8());
    return QStringLiteral("quintabell-") + QString::fromLatin1(hash.result().toHex().left(24));
}

bool SingleInstance::claim()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (askRunningCopy(m_name))
            return false;
        if (listen())
            return true;
        // Another copy took the name a moment ago: ask it on the next round.
        ::usleep(100 * 1000);
    }
    // Neither asking nor listening worked; running is better than not starting.
    return true;
}

bool SingleInstance::listen()
{
    sockaddr_un addr;
    socklen_t len;
    if (!abstractAddress(m_name, &addr, &len))
        return false;
    const int fd = newSocket();
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, 50) != 0) {
        closeSocket(fd);
        return false;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // none waiting any more, or one that went away meanwhile
        }
        if (!sameUser(fd)) {
            closeSocket(fd);
            continue;
        }
        Caller& caller = m_callers[fd];
        caller.notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
        connect(caller.notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        readFrom(fd); // what came with the connection
    }
}

void SingleInstance::readFrom(int fd)
{
    auto it = m_callers.find(fd);
    if (it == m_callers.end())
        return;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return; // the rest comes later
        if (n <= 0) {
            drop(fd); // the caller has hung up
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            QByteArray& pending = it->second.pending;
            pending.append(buffer[i]);
            if (buffer[i] == '\n') {
                const bool asked = pending == ActivateRequest;
                pending.clear();
                if (asked)
                    emit activationRequested();
                // The receiver may have ended this object's callers.
                it = m_callers.find(fd);
                if (it == m_callers.end())
                    return;
            } else if (pending.size() > MaxLine) {
                drop(fd);
                return;
            }
        }
    }
}

void SingleInstance::drop(int fd)
{
    auto it = m_callers.find(fd);
    if (it == m_callers.end())
        return;
    // Deleted later: this may run inside the notifier's own signal.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    m_callers.erase(it);
    closeSocket(fd);
}
