#include "entrystore.h"

#include "durablefile.h"
#include "fileaccess.h"
#include "settings.h"
#include "textcodec.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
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

// How much of the data file is read or copied at a time: the file may be far
// larger than the index can hold (a sparse file, a file of another program),
// so it is never read whole.
constexpr qsizetype BlockSize = 64 * 1024;

// Reads the data file record by record through a window that holds at most
// one record and one block: pread at explicit positions, so the descriptor's
// own position does not matter.
class RecordReader
{
public:
    enum Status {
        Whole,   // a whole record, from recordStart() to position()
        End,     // no byte left
        Damaged, // cut short by the file's end, or a negative length
        Failed,  // the read failed: error() has errno
    };
    RecordReader(int fd, qint64 start) : m_fd(fd), m_bufStart(start), m_recordStart(start) {}

    // The next record; on Whole, `fields` (when given) get views of its
    // texts, valid until the next call.
    Status next(QByteArrayView* fields = nullptr)
    {
        // What was read is dropped in place: the buffer keeps its memory, so a
        // walk through a large file allocates nothing more after its start.
        if (m_at >= BlockSize) {
            const qsizetype rest = m_buf.size() - m_at;
            std::memmove(m_buf.data(), m_buf.constData() + m_at, size_t(rest));
            m_buf.resize(rest);
            m_bufStart += m_at;
            m_at = 0;
        }
        m_recordStart = position();
        qsizetype starts[EntryRecord::FieldCount];
        qint16 lengths[EntryRecord::FieldCount];
        qsizetype p = m_at;
        if (!have(p + 1))
            return m_err ? Failed : End;
        for (int f = 0; f < EntryRecord::FieldCount; ++f) {
            if (!have(p + 2))
                return m_err ? Failed : Damaged;
            lengths[f] = lengthAt(m_buf.constData() + p);
            if (lengths[f] < 0)
                return Damaged;
            p += 2;
            starts[f] = p;
            if (!have(p + lengths[f]))
                return m_err ? Failed : Damaged;
            p += lengths[f];
        }
        if (fields)
            for (int f = 0; f < EntryRecord::FieldCount; ++f)
                fields[f] = QByteArrayView(m_buf.constData() + starts[f], lengths[f]);
        m_at = p;
        return Whole;
    }

    // 0-based: just behind the last whole record read.
    qint64 position() const { return m_bufStart + m_at; }
    // 0-based: where the record that next() read or tried began.
    qint64 recordStart() const { return m_recordStart; }
    int error() const { return m_err; }

private:
    // Whether the buffer holds its first `end` bytes, reading blocks as needed.
    bool have(qsizetype end)
    {
        while (m_buf.size() < end) {
            if (m_eof)
                return false;
            const qsizetype old = m_buf.size();
            const qsizetype want = qMax(BlockSize, end - old);
            m_buf.resize(old + want);
            ssize_t n;
            do
                n = ::pread(m_fd, m_buf.data() + old, size_t(want), off_t(m_bufStart + old));
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                m_err = errno;
                m_buf.resize(old);
                return false;
            }
            m_buf.resize(old + n);
            m_eof = n == 0;
        }
        return true;
    }

    int m_fd;
    qint64 m_bufStart; // file position of m_buf's first byte
    qint64 m_recordStart;
    QByteArray m_buf;
    qsizetype m_at = 0; // buffer position behind the last whole record
    int m_err = 0;
    bool m_eof = false;
};

// Walks whole records from byte `from` (0-based) on, at most `limit` of them
// (-1: as many as there are).
struct RecordWalk
{
    RecordReader::Status stop = RecordReader::End; // why the walk stopped
    qint64 end = 0;                                // behind the last whole record
    qint64 count = 0;
    int error = 0;
};
RecordWalk walkRecords(int fd, qint64 from, qint64 limit = -1)
{
    RecordReader reader(fd, from);
    RecordWalk walk;
    while (limit < 0 || walk.count < limit) {
        walk.stop = reader.next();
        if (walk.stop != RecordReader::Whole)
            break;
        ++walk.count;
    }
    walk.end = reader.position();
    walk.error = reader.error();
    return walk;
}

qint64 fileSize(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

QString readFailure(int err)
{
    return QStringLiteral("The phone book file %1 could not be read: %2.")
        .arg(DataFileName(), DurableFile::systemError(err));
}

// Gathers bytes for a new file and writes them at its end in blocks, never
// holding more than a block: small books still go in one write.
class BlockWriter
{
public:
    explicit BlockWriter(int fd, qint64 at = 0) : m_fd(fd), m_pos(at) {}

    bool add(const char* p, qsizetype n)
    {
        while (n > 0) {
            const qsizetype take = qMin(n, BlockSize - m_buf.size());
            m_buf.append(p, take);
            p += take;
            n -= take;
            if (m_buf.size() >= BlockSize && !flush())
                return false;
        }
        return true;
    }
    bool add(const QByteArray& bytes) { return add(bytes.constData(), bytes.size()); }

    // Copies bytes [from, to) (0-based) of the file `source`. A failed read
    // is told in `readError`; a failed write leaves errno.
    bool copy(int source, qint64 from, qint64 to, QString* readError)
    {
        QByteArray block(BlockSize, Qt::Uninitialized);
        while (from < to) {
            const ssize_t n =
                ::pread(source, block.data(), size_t(qMin(BlockSize, to - from)), off_t(from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *readError =
                    QStringLiteral("the phone book file %1 could not be read: %2")
                        .arg(DataFileName(), DurableFile::systemError(n < 0 ? errno : EIO));
                return false;
            }
            if (!add(block.constData(), n))
                return false;
            from += n;
        }
        return true;
    }

    bool flush()
    {
        if (m_buf.isEmpty())
            return true;
        if (!FileAccess::writeAt(m_fd, m_buf, off_t(m_pos)))
            return false;
        m_pos += m_buf.size();
        m_buf.resize(0); // keeps its memory for the next block
        return true;
    }

private:
    int m_fd;
    qint64 m_pos;
    QByteArray m_buf;
};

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

// What a name that stands for no plain file is, for messages.
QString kindOf(mode_t mode)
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

// The message for one of the store's files that is not a plain file.
QString notPlainFile(const QString& what, const QString& name, mode_t mode)
{
    const QString target = DurableFile::linkTarget(name);
    const QString link = target == name ? QString() : QStringLiteral(" (a link to %1)").arg(target);
    return QStringLiteral("%1 %2%3 is %4, not a plain file, so Quintabell neither reads it nor "
                          "writes to it.")
        .arg(what, name, link, kindOf(mode));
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

// Adds the damaged bytes [from, to) (0-based) of the open data file `source`
// to the damage file, in blocks. `*oldSize` gets the damage file's size
// before, or -1 when it was new, for dropDamagedBytes. The damage file may
// lie in a folder others can write to: a link or anything but a plain file
// at its name is refused, never written through.
StoreResult keepDamagedBytes(int source, qint64 from, qint64 to, qint64* oldSize)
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
            return failed(QStringLiteral("it is %1, not a plain file").arg(kindOf(st.st_mode)));
        return failed(DurableFile::systemError(err));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why =
            ::fstat(fd, &st) == 0
                ? QStringLiteral("it is %1, not a plain file").arg(kindOf(st.st_mode))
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

// The same for damaged bytes already read into memory (by a reader of the
// whole book that found them at its end).
StoreResult keepDamagedBytes(const QByteArray& tail, qint64* oldSize)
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
    const StoreResult r = keepDamagedBytes(fd, 0, tail.size(), oldSize);
    ::close(fd);
    return r;
}

// Takes back what keepDamagedBytes added, when the data file kept them after all.
void dropDamagedBytes(qint64 oldSize)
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

// Moves the damaged bytes at the end of the open data file to the damage file
// and cuts them off, so that nothing is ever written behind them. Once the
// cut may have been made, the damage file keeps the bytes whatever follows.
StoreResult secureDamagedTail(QFile& data, qint64 goodLength, qint64 length)
{
    const int fd = data.handle();
    qint64 sideSize = 0;
    if (StoreResult r = keepDamagedBytes(fd, goodLength, length, &sideSize); !r)
        return r;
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
        if (::fstat(fd, &st) == 0 && st.st_size == length) {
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

// Where the whole records of the open data file end (`*good`), and its size:
// read record by record, never whole.
StoreResult findDamage(QFile& f, qint64* good, qint64* size)
{
    if (!f.flush())
        return StoreResult::failure(QStringLiteral("The phone book file %1 could not be read: %2.")
                                        .arg(DataFileName(), f.errorString()));
    *size = fileSize(f.handle());
    if (*size < 0)
        return StoreResult::failure(readFailure(errno));
    const RecordWalk walk = walkRecords(f.handle(), 0);
    if (walk.stop == RecordReader::Failed)
        return StoreResult::failure(readFailure(walk.error));
    *good = walk.end;
    return {};
}

// The `length` bytes at `pos` (0-based) of `fd`; false when fewer are there.
bool readAt(int fd, qint64 pos, qint64 length, QByteArray* bytes)
{
    bytes->resize(length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes->data() + got, size_t(length - got), off_t(pos + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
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

// The same for a reader of entries: the index is read again and the reader
// told so, in the words the main window shows once.
StoreResult checkKnownForReading(const BookLock& lock)
{
    if (identityOf(lock.handle()) == g_known)
        return {};
    g_uncut = UncutRecord();
    StoreResult result = StoreResult::failure(BookReadAgain);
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

    const int fd = lock.handle();
    const qint64 size = fileSize(fd);
    if (size < 0)
        return StoreResult::failure(readFailure(errno));

    // Where the index ends in the file as it is now, and where the row's
    // record is in it: read record by record, never more than the index holds.
    const qint64 start = EntryIndex[row].Offset - 1;
    qint64 end = -1;
    RecordReader listed(fd, 0);
    RecordReader::Status status = RecordReader::End;
    for (int n = 0; n < MaxEntries; ++n) {
        status = listed.next();
        if (status != RecordReader::Whole)
            break;
        if (listed.recordStart() == start)
            end = listed.position();
    }
    if (status == RecordReader::Failed)
        return StoreResult::failure(readFailure(listed.error()));
    const qint64 listedEnd = listed.position();
    if (end < 0)
        return StoreResult::failure(
            QStringLiteral("%1: the phone book file %2 has changed since it was read. The phone "
                           "book is unchanged.")
                .arg(failed, DataFileName()));

    // The records behind the index's end are carried over; damaged bytes at
    // the end go to the damage file, not into the new data file. The old data
    // file is left whole until the new one replaces it.
    const RecordWalk rest = walkRecords(fd, listedEnd);
    if (rest.stop == RecordReader::Failed)
        return StoreResult::failure(readFailure(rest.error));
    const qint64 good = rest.end;
    qint64 sideSize = 0;
    if (good < size) {
        if (StoreResult r = keepDamagedBytes(fd, good, size, &sideSize); !r)
            return r;
    }

    // The new file, copied block by block from the old one.
    const DurableFile::ContentWriter write = [&](int out, QString* readError) {
        BlockWriter w(out);
        return w.copy(fd, 0, start, readError) && w.copy(fd, end, listedEnd, readError) &&
               (!changed || w.add(*changed)) && w.copy(fd, listedEnd, good, readError) && w.flush();
    };
    QString unsynced;
    int newFile = -1;
    DurableFile::ReplaceOptions options;
    options.warning = &unsynced;
    options.lockedNewFile = &newFile;
    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), write, &error, options)) {
        if (good < size)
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

// Whether `fd`, opened for the store's file `name`, is a plain file; else it
// is closed and `problem` says what it is.
bool keepIfPlain(int fd, const QString& what, const QString& name, QString* problem)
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

// Why `name` could not be opened (`err`) when it is no plain file, or empty.
QString notPlainProblem(const QString& what, const QString& name, int err)
{
    struct stat st;
    if (err != ENOENT && ::stat(QFile::encodeName(name).constData(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        return notPlainFile(what, name, st.st_mode);
    return QString();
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
            return keepIfPlain(fd, what, name, problem) ? fd : -1;
        if (errno != ENOENT) {
            *err = errno;
            *problem = notPlainProblem(what, name, *err);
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
        QString problem;
        const int fd = openBook(exclusive, &writable, &err, &problem);
        if (fd < 0) {
            m_result = StoreResult::failure(problem.isEmpty() ? openFailure(DataFileName(), err)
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
    // Not blocking on a pipe or device at the name, and only a plain file taken.
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (access == ReadOnly) {
        fd = FileAccess::open(name, O_RDONLY | flags);
        mode = QIODevice::ReadOnly;
        err = errno;
    } else {
        fd = FileAccess::open(name, O_RDWR | O_CREAT | flags, 0666);
        mode = QIODevice::ReadWrite;
        err = errno;
        // A file that may be read but not written still shows the phone
        // book; writing to it is refused later with its own message.
        if (fd < 0 && (err == EACCES || err == EPERM || err == EROFS)) {
            fd = FileAccess::open(name, O_RDONLY | flags);
            mode = QIODevice::ReadOnly;
        }
    }
    const QString what = QStringLiteral("The file");
    QString problem;
    if (fd >= 0 && !keepIfPlain(fd, what, name, &problem))
        return StoreResult::failure(problem);
    if (fd >= 0 && m_file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return {};
    if (fd >= 0)
        ::close(fd);
    if (problem = notPlainProblem(what, name, err); !problem.isEmpty())
        return StoreResult::failure(problem);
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
        qint64 good = 0, size = 0;
        if (StoreResult r = findDamage(f, &good, &size); !r)
            return r;
        const qint64 at = g_uncut.at;
        QByteArray there;
        if (g_uncut.bytes == record && sameFile(g_uncut.file, file.name()) && at >= 0 &&
            good >= at && size >= at && size - at <= record.size() &&
            readAt(f.handle(), at, size - at, &there) && record.startsWith(there)) {
            // The same record again, after an append that could not be cut
            // back: what is there of it is completed, not written twice.
            toWrite = record.mid(size - at);
            completing = true;
        } else if (good < size) {
            StoreResult r = secureDamagedTail(f, good, size);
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
        qint64 good = 0, size = 0;
        if (StoreResult r = findDamage(f, &good, &size); !r)
            return r;
        if (good < size) {
            StoreResult r = secureDamagedTail(f, good, size);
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
    if (offset == 0)
        return {};
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    if (StoreResult r = checkKnownForReading(lock); !r)
        return r;
    RecordReader reader(lock.handle(), offset - 1);
    QByteArrayView fields[EntryRecord::FieldCount];
    const RecordReader::Status status = offset >= 1 ? reader.next(fields) : RecordReader::Damaged;
    if (status == RecordReader::Failed)
        return StoreResult::failure(readFailure(reader.error()));
    if (status != RecordReader::Whole)
        return StoreResult::failure(
            QStringLiteral("The entry at byte %1 of %2 could not be read: the file is damaged.")
                .arg(offset)
                .arg(DataFileName()));
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        CurrentEntry.field(i) = TextCodec::decode(fields[i]);
    NextOffset = qint32(reader.position() + 1);
    return {};
}

StoreResult CheckBookUnchanged()
{
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    return checkKnownForReading(lock);
}

StoreResult ReadListedEntries(const ListedEntryVisitor& visit)
{
    if (EntryCount == 0)
        return {};
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    if (StoreResult r = checkKnownForReading(lock); !r)
        return r;
    // The index is in file order: one walk through the file reads its rows.
    RecordReader reader(lock.handle(), 0);
    QByteArrayView fields[EntryRecord::FieldCount];
    for (int row = 1; row <= EntryCount; ++row) {
        const RecordReader::Status status = reader.next(fields);
        if (status == RecordReader::Failed)
            return StoreResult::failure(readFailure(reader.error()));
        if (status != RecordReader::Whole || reader.recordStart() != EntryIndex[row].Offset - 1)
            return StoreResult::failure(
                QStringLiteral("The entry at byte %1 of %2 could not be read: the file is "
                               "damaged or has changed.")
                    .arg(EntryIndex[row].Offset)
                    .arg(DataFileName()));
        visit(row, fields);
    }
    return {};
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
    g_known = FileIdentity();

    // Shared: no copy of the program writes while the file is read, so the
    // index and what it is known as belong to one and the same file.
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    const int fd = lock.handle();
    const FileIdentity loaded = identityOf(fd);
    if (!loaded.known)
        return StoreResult::failure(readFailure(errno));

    // Record by record: never more than the index holds, and the record
    // behind its end only to know whether there is one.
    const int field = sortField(qbsettings::sortkey);
    QByteArrayView fields[EntryRecord::FieldCount];
    RecordReader reader(fd, 0);
    RecordReader::Status status = RecordReader::End;
    for (;;) {
        status = reader.next(fields);
        if (status != RecordReader::Whole || EntryCount == MaxEntries)
            break;
        IndexRow& row = EntryIndex[EntryCount + 1];
        row.Offset = qint32(reader.recordStart() + 1);
        row.LastName = TextCodec::decode(fields[0]);
        row.FirstName = TextCodec::decode(fields[1]);
        row.Tel1 = TextCodec::decode(fields[TelField]);
        row.SortKey = field == 0          ? row.LastName
                      : field == 1        ? row.FirstName
                      : field == TelField ? row.Tel1
                                          : TextCodec::decode(fields[field]);
        NextOffset = qint32(reader.position() + 1);
        ++EntryCount;
    }
    if (status == RecordReader::Failed) {
        EntryCount = 0;
        NextOffset = 1;
        return StoreResult::failure(readFailure(reader.error()));
    }
    // What lies behind: a whole record (more than the index can show, kept
    // by every removal), or damaged bytes up to the file's end.
    if (status == RecordReader::Whole)
        UnlistedRecords = 1;
    else if (status == RecordReader::Damaged)
        DamagedBytes = loaded.size - reader.recordStart();
    g_known = loaded;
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
    if (UnlistedRecords > 0)
        notes << QStringLiteral("The phone book holds more entries than the %1 that can be "
                                "shown; they are kept in the file but cannot be shown.")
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
