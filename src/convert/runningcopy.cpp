#include "runningcopy.h"

#include "settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace RunningCopy {

namespace {

const QString NamePrefix = QStringLiteral("quintabell-");

// The user and process listening on the abstract socket `name`; false when
// nobody listens there.
bool listener(const QString& name, struct ucred* peer)
{
    const QByteArray bytes = name.toUtf8();
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (qsizetype(bytes.size()) + 1 > qsizetype(sizeof addr.sun_path))
        return false;
    // An abstract name: a zero octet, then the name, its length exact.
    std::memcpy(addr.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    const socklen_t len = socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + bytes.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    bool found = false;
    if (rc == 0) {
        socklen_t credLen = sizeof *peer;
        found = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, peer, &credLen) == 0;
    } else if (errno == EAGAIN) {
        // Someone listens but takes no more connections; who it is stays unknown.
        peer->pid = 0;
        peer->uid = ::getuid();
        found = true;
    }
    ::close(fd);
    return found;
}

// Every abstract name of the program's that something listens on.
QSet<QString> listeningNames()
{
    QSet<QString> names;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return names;
    static const QRegularExpression ours(QStringLiteral("^@quintabell-[0-9a-f]{24}$"));
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 8)
            continue;
        const QString path = QString::fromUtf8(columns.last());
        if (ours.match(path).hasMatch())
            names.insert(path.mid(1));
    }
    return names;
}

QString link(const QString& path)
{
    return QFile::symLinkTarget(path);
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The data file of the graphical program running as `pid`, found as it finds
// it: the command line's text, else its own directory; empty when unknown.
QString dataFileOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QString exe = link(proc + QStringLiteral("exe"));
    exe.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    const QString cwd = link(proc + QStringLiteral("cwd"));
    QFile cmdline(proc + QStringLiteral("cmdline"));
    if (exe.isEmpty() || cwd.isEmpty() || !cmdline.open(QIODevice::ReadOnly))
        return QString();
    QList<QByteArray> args = cmdline.readAll().split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    QStringList text;
    for (qsizetype i = 1; i < args.size(); ++i)
        text.append(QFile::decodeName(args.at(i)));

    const QString prefix =
        text.isEmpty() ? AppPathFor(QFileInfo(exe).absolutePath()) : text.join(u' ');
    const QString name = prefix + QStringLiteral("quintabl.dat");
    return name.startsWith(u'/') ? name : cwd + u'/' + name;
}

} // namespace

QString serverName(const QString& programDirectory)
{
    // As the graphical program makes it, so that both find the same copy.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qulonglong(::getuid())));
    hash.addData(QByteArrayView("\n"));
    hash.addData(programDirectory.toUtf8());
    return NamePrefix + QString::fromLatin1(hash.result().toHex().left(24));
}

qint64 copyOnBook(const QString& programDirectory, const QString& dataFile)
{
    const QString own = serverName(programDirectory);
    QList<QString> names{own};
    for (const QString& name : listeningNames()) {
        if (name != own)
            names.append(name);
    }
    for (const QString& name : names) {
        struct ucred peer;
        if (!listener(name, &peer) || peer.uid != ::getuid())
            continue; // nobody there, or someone else's
        if (peer.pid <= 0) {
            if (name == own)
                return -1;
            continue;
        }
        // A copy of this program directory whose book cannot be told is taken
        // to be on this one; a copy from elsewhere only when it is known to be
        // (one that cannot be told there is most likely just ending).
        const QString theirs = dataFileOf(peer.pid);
        if (theirs.isEmpty() ? name == own : sameFile(theirs, dataFile))
            return peer.pid;
    }
    return 0;
}

} // namespace RunningCopy
