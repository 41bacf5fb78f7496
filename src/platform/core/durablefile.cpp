#include "platform/core/durablefile.h"

#include "platform/core/fileaccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableFile {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

namespace {

bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + systemError(err);
    return false;
}

bool readAll(int fd, QByteArray* data)
{
    data->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data->append(buffer, n);
    }
}

// For a file whose folder takes no new file: writes `data` over the file
// where it stands and flushes it. Not atomic, so on a failure the old
// content is put back as far as the disk lets it.
bool rewriteInPlace(const QString& name, const QByteArray& data, QString* error)
{
    const int fd = FileAccess::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open %1").arg(name), errno);
    QByteArray old;
    if (!readAll(fd, &old)) {
        const int err = errno;
        ::close(fd);
        return fail(error, QStringLiteral("Cannot read %1").arg(name), err);
    }
    if (FileAccess::writeAt(fd, data, 0) && FileAccess::truncate(fd, off_t(data.size())) &&
        FileAccess::flush(fd)) {
        ::close(fd);
        return true;
    }
    const int err = errno;
    if (FileAccess::writeAt(fd, old, 0) && FileAccess::truncate(fd, off_t(old.size())))
        FileAccess::flush(fd);
    ::close(fd);
    return fail(error, QStringLiteral("Cannot write %1").arg(name), err);
}

// The errors of a file system or system that cannot make a file without a
// name, or cannot give it one later: the file is then made with its name.
bool cannotMakeUnnamed(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}
bool cannotNameUnnamed(int err)
{
    return err == ENOENT || err == EOPNOTSUPP || err == EPERM || err == EXDEV;
}

bool replaceWithContent(const QString& target, const QString& tempName, const ContentWriter& write,
                        const QByteArray* data, QString* error, const ReplaceOptions& options);

} // namespace

QString linkTarget(const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(name.constData(), buffer, sizeof buffer);
        if (n <= 0 || size_t(n) >= sizeof buffer)
            break;
        const QByteArray link(buffer, n);
        if (link.startsWith('/')) {
            name = link;
        } else {
            const qsizetype slash = name.lastIndexOf('/');
            name = (slash < 0 ? QByteArray() : name.left(slash + 1)) + link;
        }
    }
    return QFile::decodeName(name);
}

bool mayWrite(const QString& path, QString* error)
{
    // Opening for writing asks the system the same question a write would,
    // for the file itself; renaming over it would only ask its folder.
    const int fd = FileAccess::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == ENOENT)
        return true;
    return fail(error, QStringLiteral("Cannot write %1").arg(path), errno);
}

bool syncDirectoryOf(const QString& path, QString* error)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (FileAccess::syncDirectory(dir))
        return true;
    return fail(error, QStringLiteral("Cannot flush the folder %1").arg(dir), errno);
}

bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, InPlace inPlace)
{
    ReplaceOptions options;
    options.inPlace = inPlace;
    return replaceWith(target, tempName, data, error, options);
}

namespace {

bool replaceFile(const QString& target, const QString& tempName, const QByteArray* data,
                 const ContentWriter& write, QString* error, const ReplaceOptions& options);

} // namespace

bool replaceWith(const QString& target, const QString& tempName, const QByteArray& data,
                 QString* error, const ReplaceOptions& options)
{
    return replaceFile(target, tempName, &data, {}, error, options);
}

bool replaceWith(const QString& target, const QString& tempName, const ContentWriter& write,
                 QString* error, const ReplaceOptions& options)
{
    ReplaceOptions whole = options;
    whole.inPlace = InPlace::Never;
    return replaceFile(target, tempName, nullptr, write, error, whole);
}

namespace {

// The new content is `*data`, or what `write` puts into the file.
bool replaceFile(const QString& target, const QString& tempName, const QByteArray* data,
                 const ContentWriter& write, QString* error, const ReplaceOptions& options)
{
    if (options.lockedNewFile)
        *options.lockedNewFile = -1;
    if (options.warning)
        options.warning->clear();

    // A link stays a link: what it points to is replaced, in its own folder.
    const QString real = linkTarget(target);
    const QString folder = QFileInfo(real).absolutePath();
    const QString tempReal =
        real == target ? tempName : folder + u'/' + QFileInfo(tempName).fileName();
    const QByteArray tmp = QFile::encodeName(tempReal);
    const QByteArray dst = QFile::encodeName(real);

    if (!mayWrite(real, error))
        return false;
    struct stat st;
    const bool exists = ::stat(dst.constData(), &st) == 0;
    // The original's mode, or for a new file what the umask leaves of 0666.
    const mode_t mode = exists ? mode_t(st.st_mode & 07777) : mode_t(0666);
    const bool mayRewrite = exists && data && options.inPlace == InPlace::WhenFolderLocked;

    // Whatever lies at the temporary name (a file left by a write that was
    // cut off, or a link someone put there) is removed, not written through.
    // An empty folder there (made by mistake) would block every write for
    // ever and is removed too; one that holds files is someone's, and stays.
    int leftoverErr = 0;
    bool leftoverFolder = false;
    struct stat lst;
    if (::lstat(tmp.constData(), &lst) == 0) {
        leftoverFolder = S_ISDIR(lst.st_mode);
        if (!(leftoverFolder ? FileAccess::removeFolder(tempReal) : FileAccess::remove(tempReal)))
            leftoverErr = errno;
    }
    const auto cannotCreate = [&](int err) {
        // A leftover that could not be removed is what stands in the way.
        if (err == EEXIST && leftoverFolder &&
            (leftoverErr == ENOTEMPTY || leftoverErr == EEXIST)) {
            if (error)
                *error = QStringLiteral("Cannot create %1: a folder of that name is in the way, "
                                        "and it is not empty. Move it elsewhere or remove it")
                             .arg(tempReal);
            return false;
        }
        if (err == EEXIST && leftoverErr != 0)
            err = leftoverErr;
        if (mayRewrite && data && (err == EACCES || err == EPERM))
            return rewriteInPlace(real, *data, error);
        return fail(error, QStringLiteral("Cannot create %1").arg(tempReal), err);
    };

    // The new file is made without a name, so that nothing is left of it if
    // the program stops before it is whole; where the system cannot, it is
    // made at the temporary name.
    for (const bool unnamed : {true, false}) {
        const int fd =
            unnamed ? FileAccess::openUnnamed(folder, mode)
                    : FileAccess::open(tempReal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       mode);
        if (fd < 0) {
            const int err = errno;
            if (unnamed && cannotMakeUnnamed(err))
                continue;
            return cannotCreate(err);
        }
        bool named = !unnamed;
        const auto abandonWith = [&](const QString& message) {
            ::close(fd);
            if (!error)
                return false;
            *error = message;
            if (named && !FileAccess::remove(tempReal))
                *error += QStringLiteral(". The temporary file %1 could not be removed (%2); it "
                                         "holds nothing that is not kept elsewhere")
                              .arg(tempReal, systemError(errno));
            return false;
        };
        const auto abandon = [&](const QString& what, int err) {
            return abandonWith(what + QStringLiteral(": ") + systemError(err));
        };

        QString why;
        if (data ? !FileAccess::writeAt(fd, *data, 0) : !write(fd, &why)) {
            const int err = errno;
            return why.isEmpty() ? abandon(QStringLiteral("Cannot write %1").arg(tempReal), err)
                                 : abandonWith(why);
        }
        // The umask may have taken bits the original has; it never adds any, so
        // the file was at no moment open to more people than the original.
        if (exists)
            ::fchmod(fd, mode);
        if (!FileAccess::flush(fd))
            return abandon(QStringLiteral("Cannot flush %1 to disk").arg(tempReal), errno);
        if (unnamed) {
            if (!FileAccess::link(fd, tempReal)) {
                const int err = errno;
                ::close(fd);
                if (cannotNameUnnamed(err))
                    continue;
                return cannotCreate(err);
            }
            named = true;
        }
        // Locked before it takes the target's name: a writer waiting for the
        // old file finds this one locked too.
        if (options.lockedNewFile)
            ::flock(fd, LOCK_EX | LOCK_NB);
        if (!FileAccess::rename(tempReal, real))
            return abandon(QStringLiteral("Cannot rename %1 to %2").arg(tempReal, real), errno);
        QString unsynced;
        if (!syncDirectoryOf(real, &unsynced) && options.warning)
            *options.warning = unsynced;
        if (options.lockedNewFile)
            *options.lockedNewFile = fd;
        else
            ::close(fd);
        return true;
    }
    return fail(error, QStringLiteral("Cannot create %1").arg(tempReal), EOPNOTSUPP);
}

} // namespace

} // namespace DurableFile
