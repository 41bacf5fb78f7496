#include "entrystore.h"

#include "durablefile.h"
#include "fileaccess.h"
#include "settings.h"
#include "textcodec.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

EntryRecord CurrentEntry;
IndexRow EntryIndex[MaxEntries + 1];
qint16 EntryCount = 0;
qint32 NextOffset = 0;
qint64 DamagedBytes = 0;
qint32 UnlistedRecords = 0;

QString& EntryRecord::field(int i)
{
    QString* const fields[FieldCount] = {
        &LastName, &FirstName, &MiddleInitial, &Address1,  &Address2, &City,    &State,
        &ZipCode,  &Tel1,      &Tel2,          &FaxBeeper, &EMail,    &Comments};
    return *fields[i];
}

const QString& EntryRecord::field(int i) const
{
    return const_cast<EntryRecord*>(this)->field(i);
}

QString DataFileName()
{
    return DataPath + QStringLiteral("quintabl.dat");
}
QString TempFileName()
{
    return DataPath + QStringLiteral("quintabl.tmp");
}
QString DamageFileName()
{
    return DataPath + QStringLiteral("quintabl.bad");
}

namespace {

constexpr int TelField = 8;

qint16 lengthAt(const char* p)
{
    return qint16(quint16(quint8(p[0])) | quint16(quint8(p[1])) << 8);
}

// Where the record at byte `pos` (0-based) of `data` ends, or -1 when it is
// cut short or has a negative length. `fields` gets the byte ranges of its
// texts when given.
qsizetype recordEnd(const QByteArray& data, qsizetype pos, QByteArrayView* fields = nullptr)
{
    const qsizetype size = data.size();
    const char* base = data.constData();
    for (int f = 0; f < EntryRecord::FieldCount; ++f) {
        if (size - pos < 2)
            return -1;
        const qint16 len = lengthAt(base + pos);
        if (len < 0)
            return -1;
        pos += 2;
        if (size - pos < len)
            return -1;
        if (fields)
            fields[f] = QByteArrayView(base + pos, len);
        pos += len;
    }
    return pos;
}

// The length of the whole records at the start of `data`, and how many there are.
qsizetype wholeRecordsLength(const QByteArray& data, qint64* count = nullptr)
{
    qsizetype pos = 0;
    qint64 n = 0;
    while (pos < data.size()) {
        qsizetype end = recordEnd(data, pos);
        if (end < 0)
            break;
        pos = end;
        ++n;
    }
    if (count)
        *count = n;
    return pos;
}

int sortField(qint16 key)
{
    switch (key) {
    case 1:
        return 1; // FirstName
    case 2:
        return 5; // City
    case 3:
        return 6; // State
    case 4:
        return 7; // ZipCode
    case 5:
        return 8; // Tel1
    case 6:
        return 12; // Comments
    default:
        return 0; // LastName, also for values outside 0 to 6
    }
}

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

// The data file as this program last knew it whole: the file the index was
// loaded from, or as the program's own appends left it since. Any other
// change was made elsewhere.
struct FileIdentity
{
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const FileIdentity& o) const
    {
        return known && o.known && dev == o.dev && ino == o.ino && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
FileIdentity g_known;

FileIdentity identityOf(int fd)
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

QString openFailure(const QString& name, int err)
{
    // A folder where no book can be kept is told as such, and the same way
    // at every try, rather than by the system's word for the file.
    if (name.startsWith(DataPath))
        if (const QString folder = DataFolderProblem(); !folder.isEmpty())
            return folder;
    return QStringLiteral("The phone book file %1 could not be opened or created: %2.")
        .arg(name, DurableFile::systemError(err));
}

StoreResult readBook(int fd, QByteArray* data)
{
    data->clear();
    char buffer[65536];
    off_t pos = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return StoreResult::failure(
                QStringLiteral("The phone book file %1 could not be read: %2.")
                    .arg(DataFileName(), DurableFile::systemError(errno)));
        if (n == 0)
            return {};
        data->append(buffer, n);
        pos += n;
    }
}

bool sameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// What an append that failed left behind it.
struct Appended
{
    bool ok = false;
    bool cutBack = true; // on failure: the file holds exactly its old bytes again
    qint64 oldSize = 0;  // the file's size before
    QString why;         // why the append failed
    QString cutWhy;      // why the cut-back failed
};

// Adds `bytes` at the end of the open `file` and flushes them to disk; on
// failure cuts the file back to its old size. The bytes go straight through
// the descriptor: QFile keeps what a failed flush could not write, will not
// resize while it holds it, and writes it again on close, so a failed write
// could be neither cut back nor stopped.
Appended appendBytes(QFile& file, const QByteArray& bytes)
{
    Appended a;
    if (!file.flush()) {
        a.why = file.errorString();
        return a;
    }
    const int fd = file.handle();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        a.why = DurableFile::systemError(errno);
        return a;
    }
    a.oldSize = st.st_size;
    int err = 0;
    if (!FileAccess::writeAt(fd, bytes, off_t(a.oldSize)))
        err = errno;
    else if (!FileAccess::flush(fd))
        err = errno;
    if (err != 0) {
        a.why = DurableFile::systemError(err);
        // Nothing to take back when not one byte went in.
        if (::fstat(fd, &st) == 0 && st.st_size == a.oldSize)
            return a;
        if (FileAccess::truncate(fd, off_t(a.oldSize))) {
            FileAccess::flush(fd);
        } else {
            a.cutBack = false;
            a.cutWhy = DurableFile::systemError(errno);
        }
        return a;
    }
    file.seek(a.oldSize + bytes.size()); // QFile's position and read buffer follow the new end
    a.ok = true;
    return a;
}

// Adds damaged bytes of the data file to the damage file. `*oldSize` gets the
// damage file's size before, or -1 when it was new, for dropDamagedBytes.
StoreResult keepDamagedBytes(const QByteArray& tail, qint64* oldSize)
{
    const QString sideName = DamageFileName();
    const auto failed = [&](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be kept in %1: %2. "
                           "Nothing was changed in the phone book.")
                .arg(sideName, why));
    };
    bool made = false;
    int fd = FileAccess::open(sideName, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // The bytes come from the phone book: nobody may read them here who
        // may not read them there, not even for a moment.
        struct stat st;
        const mode_t mode = ::stat(QFile::encodeName(DataFileName()).constData(), &st) == 0
                                ? mode_t(st.st_mode & 0666)
                                : mode_t(0666);
        fd = FileAccess::open(sideName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        made = fd >= 0;
    }
    if (fd < 0)
        return failed(DurableFile::systemError(errno));
    struct stat st;
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    *oldSize = made ? -1 : size;
    if (FileAccess::writeAt(fd, tail, off_t(size)) && FileAccess::flush(fd) &&
        (!made || FileAccess::syncDirectory(QFileInfo(sideName).absolutePath()))) {
        ::close(fd);
        return {};
    }
    const QString why = DurableFile::systemError(errno);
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

// Takes back what keepDamagedBytes added, when the data file kept them after all.
void dropDamagedBytes(qint64 oldSize)
{
    if (oldSize < 0) {
        FileAccess::remove(DamageFileName());
        return;
    }
    const int fd = FileAccess::open(DamageFileName(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    if (FileAccess::truncate(fd, off_t(oldSize)))
        FileAccess::flush(fd);
    ::close(fd);
}

// Moves the damaged bytes at the end of the open data file to the damage file
// and cuts them off, so that nothing is ever written behind them. Once the
// cut may have been made, the damage file keeps the bytes whatever follows.
StoreResult secureDamagedTail(QFile& data, qsizetype goodLength, const QByteArray& tail)
{
    qint64 sideSize = 0;
    if (StoreResult r = keepDamagedBytes(tail, &sideSize); !r)
        return r;
    const int fd = data.handle();
    if (!data.flush() || fd < 0) {
        dropDamagedBytes(sideSize);
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be cut off: %1. "
                           "Nothing was changed.")
                .arg(data.errorString()));
    }
    if (!FileAccess::truncate(fd, off_t(goodLength))) {
        const int err = errno;
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size == goodLength + tail.size()) {
            dropDamagedBytes(sideSize);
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
    DamagedBytes = 0;
    return {};
}

// A record a failed append left in the data file because the file could not
// be cut back: where it began, and its bytes. Saving the same record again
// completes it there instead of adding it a second time. Forgotten when the
// file is rewritten or found changed elsewhere.
struct UncutRecord
{
    QString file;
    qint64 at = -1;
    QByteArray bytes;
};
UncutRecord g_uncut;

const char* const FieldNames[EntryRecord::FieldCount] = {
    "last name",  "first name", "middle initial", "address",     "second address line",
    "city",       "state",      "zip code",       "telephone 1", "telephone 2",
    "fax/beeper", "e-mail",     "comments"};

// The bytes of `entry` as one record; refuses a text cp1252 cannot hold or
// longer than 32767 bytes.
StoreResult encodeRecord(const EntryRecord& entry, QByteArray* record)
{
    record->clear();
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        bool ok = true;
        const QByteArray text = TextCodec::encode(entry.field(i), &ok);
        if (!ok)
            return StoreResult::failure(
                QStringLiteral("The %1 holds a character that cannot be stored: \"%2\".")
                    .arg(QLatin1String(FieldNames[i]),
                         TextCodec::firstUnencodable(entry.field(i))));
        if (text.size() > MaxTextBytes)
            return StoreResult::failure(
                QStringLiteral("The %1 is too long to be stored: %2 characters, at most %3.")
                    .arg(QLatin1String(FieldNames[i]))
                    .arg(text.size())
                    .arg(MaxTextBytes));
        const quint16 n = quint16(text.size());
        record->append(char(n & 0xff));
        record->append(char(n >> 8));
        record->append(text);
    }
    return {};
}

QString changedElsewhere(const QString& notDone)
{
    return QStringLiteral("%1: the phone book %2 was changed elsewhere since it was read, "
                          "perhaps by another copy of Quintabell. The list now shows the "
                          "phone book as it is.")
        .arg(notDone, DataFileName());
}

// Whether the file under `lock` is the one the store last knew; otherwise
// reloads the index and says so.
StoreResult checkKnown(const BookLock& lock, const QString& notDone)
{
    if (identityOf(lock.handle()) == g_known)
        return {};
    g_uncut = UncutRecord();
    StoreResult result = StoreResult::failure(changedElsewhere(notDone));
    result.bookChanged = true;
    if (StoreResult reload = LoadIndex(); !reload)
        result.reason += u' ' + reload.reason;
    return result;
}

QString unflushedWarning(const QString& why)
{
    return QStringLiteral("The phone book was changed, but its folder could not be flushed to "
                          "disk (%1). If the computer stops before it has written its cache, "
                          "the phone book may be found as it was before.")
        .arg(why);
}

// Writes the data file anew without the record of index row `row` and, when
// `changed` is given, with that record behind the last one the index can
// hold, ahead of any records behind the index's end, so a changed entry stays
// listed. `failed` begins the message of a failure, `notDone` that of a book
// changed elsewhere. Then LoadIndex.
StoreResult rewriteDataFile(qint16 row, const QByteArray* changed, const QString& failed,
                            const QString& notDone)
{
    if (row < 1 || row > EntryCount)
        return StoreResult::failure(QStringLiteral("There is no entry %1 to remove.").arg(row));
    const auto unchanged = [&](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("%1: %2. The phone book is unchanged.").arg(failed, why));
    };
    BookLock lock(BookLock::Exclusive);
    if (!lock.result())
        return lock.result();
    QString error;
    if (!lock.writable() && !DurableFile::mayWrite(DurableFile::linkTarget(DataFileName()), &error))
        return unchanged(error);
    if (!lock.writable())
        return unchanged(QStringLiteral("the file %1 cannot be written").arg(DataFileName()));
    if (StoreResult r = checkKnown(lock, notDone); !r)
        return r;

    QByteArray data;
    if (StoreResult r = readBook(lock.handle(), &data); !r)
        return r;

    // Where the index ends in the file as it is now.
    qsizetype listedEnd = 0;
    for (int n = 0; n < MaxEntries; ++n) {
        const qsizetype next = recordEnd(data, listedEnd);
        if (next < 0)
            break;
        listedEnd = next;
    }
    const qsizetype start = EntryIndex[row].Offset - 1;
    const qsizetype end = start >= 0 && start < data.size() ? recordEnd(data, start) : -1;
    if (end < 0 || end > listedEnd)
        return StoreResult::failure(
            QStringLiteral("%1: the phone book file %2 has changed since it was read. The phone "
                           "book is unchanged.")
                .arg(failed, DataFileName()));

    // Damaged bytes at the end go to the damage file, not into the new data
    // file; the old data file is left whole until the new one replaces it.
    const qsizetype good = listedEnd + wholeRecordsLength(data.mid(listedEnd));
    qint64 sideSize = 0;
    if (good < data.size()) {
        if (StoreResult r = keepDamagedBytes(data.mid(good), &sideSize); !r)
            return r;
    }

    QByteArray kept = data.left(start);
    kept.append(data.constData() + end, listedEnd - end);
    if (changed)
        kept.append(*changed);
    kept.append(data.constData() + listedEnd, good - listedEnd);

    QString unsynced;
    int newFile = -1;
    DurableFile::ReplaceOptions options;
    options.warning = &unsynced;
    options.lockedNewFile = &newFile;
    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), kept, &error, options)) {
        if (good < data.size())
            dropDamagedBytes(sideSize);
        return unchanged(error);
    }
    // The lock goes on with the new file, which now has the name.
    if (newFile >= 0) {
        ::dup2(newFile, g_lock.fd);
        ::close(newFile);
        g_lock.writable = true;
    }
    g_uncut = UncutRecord();
    StoreResult result = LoadIndex();
    if (result && !unsynced.isEmpty())
        result.reason = unflushedWarning(unsynced);
    return result;
}

// Opens the data file for `lock`: for reading and writing where it may be
// written, else for reading; created empty when missing.
int openBook(bool wantWrite, bool* writable, int* err)
{
    const QString name = DataFileName();
    for (int tries = 0; tries < 5; ++tries) {
        int fd = wantWrite ? FileAccess::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY) : -1;
        *writable = fd >= 0;
        if (fd < 0 && (!wantWrite || errno == EACCES || errno == EPERM || errno == EROFS))
            fd = FileAccess::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT) {
            *err = errno;
            return -1;
        }
        // The first open makes the book, empty; its name goes to disk at once.
        fd = FileAccess::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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

BookLock::BookLock(Kind kind)
{
    if (g_lock.depth > 0) {
        Q_ASSERT(kind == Shared || g_lock.exclusive);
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
        const int fd = openBook(exclusive, &writable, &err);
        if (fd < 0) {
            m_result = StoreResult::failure(openFailure(DataFileName(), err));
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
            if (errno != EWOULDBLOCK || waited.elapsed() > LockWaitMs)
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
        if (waited.elapsed() > LockWaitMs) {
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

StoreResult EntryFile::open(const QString& name, Access access)
{
    close();
    m_name = name;
    if (sameFile(name, DataFileName())) {
        m_lock =
            std::make_unique<BookLock>(access == ReadOnly ? BookLock::Shared : BookLock::Exclusive);
        if (StoreResult r = m_lock->result(); !r) {
            m_lock.reset();
            return r;
        }
        const QIODevice::OpenMode mode =
            m_lock->writable() && access == ReadWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly;
        if (m_file.open(m_lock->handle(), mode, QFileDevice::DontCloseHandle))
            return {};
        m_lock.reset();
        return StoreResult::failure(
            QStringLiteral("The phone book file %1 could not be opened or created: %2.")
                .arg(name, m_file.errorString()));
    }
    int fd;
    QIODevice::OpenMode mode;
    int err;
    if (access == ReadOnly) {
        fd = FileAccess::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        mode = QIODevice::ReadOnly;
        err = errno;
    } else {
        fd = FileAccess::open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        mode = QIODevice::ReadWrite;
        err = errno;
        // A file that may be read but not written still shows the phone
        // book; writing to it is refused later with its own message.
        if (fd < 0 && (err == EACCES || err == EPERM || err == EROFS)) {
            fd = FileAccess::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            mode = QIODevice::ReadOnly;
        }
    }
    if (fd >= 0 && m_file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return {};
    if (fd >= 0)
        ::close(fd);
    return StoreResult::failure(openFailure(name, err));
}

void EntryFile::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_lock.reset();
}

StoreResult ReadEntry(EntryFile& file, qint32 offset)
{
    if (offset == 0)
        return {};
    QFile& f = file.file();
    const auto damaged = [&] {
        return StoreResult::failure(
            QStringLiteral("The entry at byte %1 of %2 could not be read: the file is damaged.")
                .arg(offset)
                .arg(file.name()));
    };
    if (offset < 1 || !f.seek(offset - 1))
        return damaged();

    EntryRecord record;
    qint64 pos = offset - 1;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        char len[2];
        if (f.read(len, 2) != 2)
            return damaged();
        const qint16 n = lengthAt(len);
        if (n < 0)
            return damaged();
        QByteArray text = f.read(n);
        if (text.size() != n)
            return damaged();
        record.field(i) = TextCodec::decode(text);
        pos += 2 + n;
    }
    CurrentEntry = record;
    NextOffset = qint32(pos + 1);
    return {};
}

StoreResult AppendEntry(EntryFile& file)
{
    QByteArray record;
    if (StoreResult r = encodeRecord(CurrentEntry, &record); !r)
        return r;

    QFile& f = file.file();
    if (!f.isWritable())
        return StoreResult::failure(
            QStringLiteral("The phone book file %1 cannot be written.").arg(file.name()));

    const bool dataFile = file.isDataFile();
    // Whether the file is still as the store last knew it: then it knows it
    // after this append too, whatever the append does to it.
    const bool wasKnown = dataFile && identityOf(f.handle()) == g_known;
    const auto noteAppend = [&] {
        if (wasKnown)
            g_known = identityOf(f.handle());
    };
    QByteArray toWrite = record;
    bool completing = false;
    if (dataFile) {
        // Never write behind damaged bytes: whether there are any is decided
        // from the file as it is now, not as the last load found it.
        f.seek(0);
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return StoreResult::failure(
                QStringLiteral("The phone book file %1 could not be read: %2.")
                    .arg(file.name(), f.errorString()));
        const qsizetype good = wholeRecordsLength(data);
        const qint64 at = g_uncut.at;
        if (g_uncut.bytes == record && sameFile(g_uncut.file, file.name()) && at >= 0 &&
            good >= at && data.size() >= at && data.size() - at <= record.size() &&
            record.startsWith(QByteArrayView(data).sliced(at))) {
            // The same record again, after an append that could not be cut
            // back: what is there of it is completed, not written twice.
            toWrite = record.mid(data.size() - at);
            completing = true;
        } else if (good < data.size()) {
            StoreResult r = secureDamagedTail(f, good, data.mid(good));
            noteAppend();
            if (!r)
                return r;
        }
    }

    const Appended a = appendBytes(f, toWrite);
    noteAppend();
    if (a.ok) {
        if (dataFile)
            g_uncut = UncutRecord();
        return {};
    }
    if (a.cutBack && !completing)
        return StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. The phone book is unchanged.")
                .arg(file.name(), a.why));
    StoreResult result;
    if (completing) {
        result = StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. The phone book may still "
                           "hold part of it from the try before; saving it again as it is "
                           "completes it rather than adding it twice.")
                .arg(file.name(), a.why));
    } else {
        if (dataFile)
            g_uncut = UncutRecord{file.name(), a.oldSize, record};
        result = StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. What was written of it "
                           "could not be taken back (%3), so the phone book may now hold this "
                           "entry, whole or in part. Saving it again as it is completes it rather "
                           "than adding it twice.")
                .arg(file.name(), a.why, a.cutWhy));
    }
    // The list shows the book as it now is.
    if (dataFile) {
        result.fileChanged = true;
        if (StoreResult reload = LoadIndex(); !reload)
            result.reason += u' ' + reload.reason;
    }
    return result;
}

StoreResult EncodeEntry(const EntryRecord& entry, QByteArray* bytes)
{
    return encodeRecord(entry, bytes);
}

StoreResult AppendRecordBytes(EntryFile& file, const QByteArray& records, const QString& what)
{
    QFile& f = file.file();
    if (!f.isWritable())
        return StoreResult::failure(
            QStringLiteral("The phone book file %1 cannot be written.").arg(file.name()));

    const bool wasKnown = file.isDataFile() && identityOf(f.handle()) == g_known;
    const auto noteAppend = [&] {
        if (wasKnown)
            g_known = identityOf(f.handle());
    };
    if (file.isDataFile()) {
        // Never write behind damaged bytes, as AppendEntry.
        f.seek(0);
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return StoreResult::failure(
                QStringLiteral("The phone book file %1 could not be read: %2.")
                    .arg(file.name(), f.errorString()));
        const qsizetype good = wholeRecordsLength(data);
        if (good < data.size()) {
            StoreResult r = secureDamagedTail(f, good, data.mid(good));
            noteAppend();
            if (!r)
                return r;
        }
    }

    const Appended a = appendBytes(f, records);
    noteAppend();
    if (a.ok)
        return {};
    if (a.cutBack)
        return StoreResult::failure(
            QStringLiteral("%1 could not be written to %2: %3. The phone book is unchanged.")
                .arg(what, file.name(), a.why));
    StoreResult result = StoreResult::failure(
        QStringLiteral("%1 could not be written to %2: %3. What was written could not be taken "
                       "back (%4): the phone book ends in a part of them, which is moved aside "
                       "before the next change.")
            .arg(what, file.name(), a.why, a.cutWhy));
    result.fileChanged = true;
    return result;
}

StoreResult AppendToDataFile()
{
    EntryFile f;
    if (StoreResult r = f.open(DataFileName()); !r)
        return r;
    return AppendEntry(f);
}

StoreResult ReadEntryAt(qint32 offset)
{
    EntryFile f;
    if (StoreResult r = f.open(DataFileName(), EntryFile::ReadOnly); !r)
        return r;
    return ReadEntry(f, offset);
}

StoreResult ReadDataFile(QByteArray* data)
{
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    return readBook(lock.handle(), data);
}

bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount])
{
    return offset >= 1 && offset <= data.size() && recordEnd(data, offset - 1, fields) >= 0;
}

StoreResult LoadIndex()
{
    EntryCount = 0;
    DamagedBytes = 0;
    UnlistedRecords = 0;
    NextOffset = 1;

    // Shared: no copy of the program writes while the file is read, so the
    // index and what it is known as belong to one and the same file.
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    QByteArray data;
    if (StoreResult r = readBook(lock.handle(), &data); !r)
        return r;
    g_known = identityOf(lock.handle());

    const int field = sortField(qbsettings::sortkey);
    QByteArrayView fields[EntryRecord::FieldCount];
    qsizetype pos = 0;
    while (pos < data.size() && EntryCount < MaxEntries) {
        const qsizetype end = recordEnd(data, pos, fields);
        if (end < 0)
            break;
        IndexRow& row = EntryIndex[EntryCount + 1];
        row.Offset = qint32(pos + 1);
        row.LastName = TextCodec::decode(fields[0]);
        row.FirstName = TextCodec::decode(fields[1]);
        row.Tel1 = TextCodec::decode(fields[TelField]);
        row.SortKey = field == 0          ? row.LastName
                      : field == 1        ? row.FirstName
                      : field == TelField ? row.Tel1
                                          : TextCodec::decode(fields[field]);
        pos = end;
        NextOffset = qint32(pos + 1);
        ++EntryCount;
    }

    // Whatever lies behind the index's end is counted, so a removal can carry
    // it over and the user can be told.
    qint64 rest = 0;
    const qsizetype good = pos + wholeRecordsLength(data.mid(pos), &rest);
    UnlistedRecords = qint32(rest);
    DamagedBytes = data.size() - good;
    return {};
}

StoreResult CheckDataFile(const QString& notDone)
{
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    return checkKnown(lock, notDone);
}

StoreResult RemoveEntry(qint16 row)
{
    return rewriteDataFile(row, nullptr, QStringLiteral("The entry could not be removed"),
                           QStringLiteral("The entry was not deleted"));
}

StoreResult ChangeEntry(qint16 row)
{
    QByteArray record;
    if (StoreResult r = encodeRecord(CurrentEntry, &record); !r)
        return r;
    return rewriteDataFile(row, &record, QStringLiteral("The changes could not be saved"),
                           QStringLiteral("Your changes were not saved"));
}

StoreResult ReplaceLockedDataFile(const BookLock& lock, const QByteArray& records,
                                  const QByteArray& damagedTail, const QString& failed)
{
    const auto unchanged = [&](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("%1: %2. The phone book is unchanged.").arg(failed, why));
    };
    if (lock.handle() < 0 || !g_lock.exclusive)
        return unchanged(QStringLiteral("the phone book is not locked for writing"));
    QString error;
    if (!lock.writable() && !DurableFile::mayWrite(DurableFile::linkTarget(DataFileName()), &error))
        return unchanged(error);
    if (!lock.writable())
        return unchanged(QStringLiteral("the file %1 cannot be written").arg(DataFileName()));

    qint64 sideSize = 0;
    if (!damagedTail.isEmpty()) {
        if (StoreResult r = keepDamagedBytes(damagedTail, &sideSize); !r)
            return r;
    }
    QString unsynced;
    int newFile = -1;
    DurableFile::ReplaceOptions options;
    options.warning = &unsynced;
    options.lockedNewFile = &newFile;
    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), records, &error, options)) {
        if (!damagedTail.isEmpty())
            dropDamagedBytes(sideSize);
        return unchanged(error);
    }
    if (newFile >= 0) {
        ::dup2(newFile, g_lock.fd);
        ::close(newFile);
        g_lock.writable = true;
    }
    g_uncut = UncutRecord();
    DamagedBytes = 0;
    StoreResult result;
    if (!unsynced.isEmpty())
        result.reason = unflushedWarning(unsynced);
    return result;
}

QString StoreNotice()
{
    QStringList notes;
    if (DamagedBytes == 1)
        notes << QStringLiteral("The last 1 byte of the phone book %1 could not be read; it "
                                "will be kept in %2 when the phone book is next changed.")
                     .arg(DataFileName(), DamageFileName());
    else if (DamagedBytes > 1)
        notes << QStringLiteral("The last %1 bytes of the phone book %2 could not be read; they "
                                "will be kept in %3 when the phone book is next changed.")
                     .arg(DamagedBytes)
                     .arg(DataFileName(), DamageFileName());
    if (UnlistedRecords == 1)
        notes << QStringLiteral("The phone book holds 1 more entry than the %1 that can be "
                                "shown; it is kept in the file but cannot be shown.")
                     .arg(MaxEntries);
    else if (UnlistedRecords > 1)
        notes << QStringLiteral("The phone book holds %1 more entries than the %2 that can be "
                                "shown; they are kept in the file but cannot be shown.")
                     .arg(UnlistedRecords)
                     .arg(MaxEntries);
    return notes.join(QStringLiteral("\n\n"));
}

StoreResult KeepDamagedBytes(const QByteArray& tail, qint64* oldSize)
{
    return keepDamagedBytes(tail, oldSize);
}

void DropDamagedBytes(qint64 oldSize)
{
    dropDamagedBytes(oldSize);
}
