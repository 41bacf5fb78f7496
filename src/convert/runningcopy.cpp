#include "convert/runningcopy.h"

#include "platform/core/singleinstance.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace RunningCopy {

namespace {

// Every socket of the program's in the user's socket folder.
QStringList socketNames(const QString& folder)
{
    static const QRegularExpression ours(QStringLiteral("^quintabell-[0-9a-f]{24}$"));
    QStringList names;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::System | QDir::Hidden)) {
        struct stat st;
        if (ours.match(fi.fileName()).hasMatch() &&
            ::lstat(QFile::encodeName(fi.filePath()).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            names.append(fi.fileName());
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
