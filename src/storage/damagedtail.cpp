#include "storage/damagedtail.h"

#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "storage/booklock.h"
#include "storage/recordio.h"
#include "storage/settings.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

QString DamageFileName()
{
    return DataPath + QStringLiteral("quintabl.bad");
}

StoreResult FindDamage(QFile& f, qint64* good, qint64* size)
{
    if (!f.flush())
        return StoreResult::failure(QStringLiteral("The phone book file %1 could not be read: %2.")
                                        .arg(DataFileName(), f.errorString()));
    *size = FileSize(f.handle());
    if (*size < 0)
        return StoreResult::failure(ReadFailure(errno));
    const RecordWalk walk = WalkRecords(f.handle(), 0);
    if (walk.stop == RecordReader::Failed)
        return StoreResult::failure(ReadFailure(walk.error));
    *good = walk.end;
    return {};
}

StoreResult KeepDamagedBytes(int source, qint64 from, qint64 to, qint64* oldSize)
{
    const QString sideName = DamageFileName();
    const auto failed = [&](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be kept in %1: %2. "
                           "Nothing was changed in the phone book.")
                .arg(sideName, why));
    };
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    bool made = false;
    int fd = FileAccess::open(sideName, flags);
    if (fd < 0 && errno == ENOENT) {
        // The bytes come from the phone book: nobody may read them here who
        // may not read them there, not even for a moment.
        struct stat st;
        const mode_t mode = ::stat(QFile::encodeName(DataFileName()).constData(), &st) == 0
                                ? mode_t(st.st_mode & 0666)
                                : mode_t(0666);
        fd = FileAccess::open(sideName, flags | O_CREAT | O_EXCL, mode);
        made = fd >= 0;
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        if (::lstat(QFile::encodeName(sideName).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return failed(QStringLiteral("it is a symbolic link, which Quintabell does not "
                                         "write through"));
        if (::lstat(QFile::encodeName(sideName).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return failed(QStringLiteral("it is %1, not a plain file").arg(KindOf(st.st_mode)));
        return failed(DurableFile::systemError(err));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why =
            ::fstat(fd, &st) == 0
                ? QStringLiteral("it is %1, not a plain file").arg(KindOf(st.st_mode))
                : DurableFile::systemError(errno);
        ::close(fd);
        return failed(why);
    }
    const qint64 size = st.st_size;
    *oldSize = made ? -1 : size;
    BlockWriter out(fd, size);
    QString readError;
    if (out.copy(source, from, to, &readError) && out.flush() && FileAccess::flush(fd) &&
        (!made || FileAccess::syncDirectory(QFileInfo(sideName).absolutePath()))) {
        ::close(fd);
        return {};
    }
    const QString why = readError.isEmpty() ? DurableFile::systemError(errno) : readError;
    if (made) {
        ::close(fd);
        FileAccess::remove(sideName);
    } else {
        if (::fstat(fd, &st) == 0 && st.st_size != size && FileAccess::truncate(fd, off_t(size)))
            FileAccess::flush(fd);
        ::close(fd);
    }
    return failed(why);
}

StoreResult KeepDamagedBytes(const QByteArray& tail, qint64* oldSize)
{
    const int fd = ::memfd_create("quintabell-damaged", MFD_CLOEXEC);
    if (fd < 0 || !FileAccess::writeAt(fd, tail, 0)) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be kept in %1: %2. "
                           "Nothing was changed in the phone book.")
                .arg(DamageFileName(), DurableFile::systemError(err)));
    }
    const StoreResult r = KeepDamagedBytes(fd, 0, tail.size(), oldSize);
    ::close(fd);
    return r;
}

void DropDamagedBytes(qint64 oldSize)
{
    if (oldSize < 0) {
        FileAccess::remove(DamageFileName());
        return;
    }
    const int fd =
        FileAccess::open(DamageFileName(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    if (FileAccess::truncate(fd, off_t(oldSize)))
        FileAccess::flush(fd);
    ::close(fd);
}

StoreResult SecureDamagedTail(QFile& data, qint64 goodLength, qint64 length)
{
    const int fd = data.handle();
    qint64 sideSize = 0;
    if (StoreResult r = KeepDamagedBytes(fd, goodLength, length, &sideSize); !r)
        return r;
    if (!data.flush() || fd < 0) {
        DropDamagedBytes(sideSize);
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be cut off: %1. "
                           "Nothing was changed.")
                .arg(data.errorString()));
    }
    if (!FileAccess::truncate(fd, off_t(goodLength))) {
        const int err = errno;
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size == length) {
            DropDamagedBytes(sideSize);
            return StoreResult::failure(
                QStringLiteral("The damaged end of the phone book could not be cut off: %1. "
                               "Nothing was changed.")
                    .arg(DurableFile::systemError(err)));
        }
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be cut off cleanly: %1. "
                           "Its bytes are kept in %2. The entry was not written.")
                .arg(DurableFile::systemError(err), DamageFileName()));
    }
    if (!FileAccess::flush(fd)) {
        const int err = errno;
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book was moved to %1, but the phone "
                           "book could not be flushed to disk: %2. The entry was not written.")
                .arg(DamageFileName(), DurableFile::systemError(err)));
    }
    return {};
}
