#include "convert/runningcopy.h"

#include "platform/core/singleinstance.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <dirent.h>

#include <sys/stat.h>

namespace RunningCopy {

namespace {

bool isOurName(const char* name)
{
    // "quintabell-" and 24 hex digits.
    if (std::strncmp(name, "quintabell-", 11) != 0 || std::strlen(name) != 11 + 24)
        return false;
    for (const char* p = name + 11; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return false;
    }
    return true;
}

// The file names of the sockets of this network namespace that are bound to
// a path, from /proc/net/unix (its last column), or false when it cannot be
// read. A socket file whose copy was killed is bound to nothing and is not
// among them; tests and crashes leave hundreds of those, and a connect to
// each costs more than all of an import.
bool boundSocketNames(QSet<QByteArray>* names)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = table.readAll();
    if (!all.startsWith("Num"))
        return false;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        // Only the last part of the path: a copy in another mount namespace
        // sees the folder under another name.
        const QByteArrayView line = QByteArrayView(all).sliced(start, end - start);
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.size() - slash - 1 == 11 + 24)
            names->insert(line.sliced(slash + 1).toByteArray());
        start = end + 1;
    }
    return true;
}

bool isSocket(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Every socket of the program's in the user's socket folder that a process
// may listen on: those bound in this network namespace when that can be
// told, else all of them.
QStringList socketNames(const QString& folder)
{
    QStringList names;
    QSet<QByteArray> bound;
    if (boundSocketNames(&bound)) {
        for (const QByteArray& name : std::as_const(bound)) {
            if (isOurName(name.constData()) && isSocket(folder + u'/' + QString::fromLatin1(name)))
                names.append(QString::fromLatin1(name));
        }
        return names;
    }
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        if (isOurName(e->d_name) && isSocket(folder + u'/' + QString::fromLatin1(e->d_name)))
            names.append(QString::fromLatin1(e->d_name));
    }
    ::closedir(dir);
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
    return SingleInstance::serverName(programDirectory);
}

qint64 copyOnBook(const QString& programDirectory, const QString& dataFile)
{
    // Only this user's folder is looked in, so only this user's copies are
    // found; none runs where there is no such folder, since none can listen.
    const QString folder = SingleInstance::socketFolder(false);
    if (folder.isEmpty())
        return 0;
    const QString own = serverName(programDirectory);
    QStringList names{own};
    for (const QString& name : socketNames(folder)) {
        if (name != own)
            names.append(name);
    }
    for (const QString& name : names) {
        qint64 pid = 0;
        const SingleInstance::Listener listener = SingleInstance::probe(folder + u'/' + name, &pid);
        if (listener != SingleInstance::Listener::Ours &&
            listener != SingleInstance::Listener::Busy)
            continue; // nobody there any more, or someone else's
        if (listener == SingleInstance::Listener::Busy || pid <= 0) {
            // Someone of ours listens, but which process stays unknown: busy
            // with other callers, or out of sight.
            if (name == own)
                return -1;
            continue;
        }
        // A copy of this program directory whose book cannot be told is taken
        // to be on this one; a copy from elsewhere only when it is known to be
        // (one that cannot be told there is most likely just ending).
        const QString theirs = dataFileOf(pid);
        if (theirs.isEmpty() ? name == own : sameFile(theirs, dataFile))
            return pid;
    }
    return 0;
}

} // namespace RunningCopy
