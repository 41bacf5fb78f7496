#include "storage/bulkappend.h"

#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of the old book is held in memory at a time while it is read and
// copied: a book may be far larger than the index can show.
constexpr qint64 BlockSize = 1 << 20;

QString readFailure(int err)
{
    return QStringLiteral("The phone book file %1 could not be read: %2.")
        .arg(DataFileName(), DurableFile::systemError(err));
}

// Reads `length` bytes at `pos` of `fd` into `buffer`; a file that ends
// before them is an error (EIO) too, since the book cannot change under the lock.
bool readAt(int fd, qint64 pos, qint64 length, QByteArray* buffer)
{
    buffer->resize(qsizetype(length));
    qint64 done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, buffer->data() + done, size_t(length - done), off_t(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// The book's record lengths, read through one block of it at a time.
class BlockReader
{
public:
    BlockReader(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    // Where the record at `pos` (0-based) ends, -1 when it is cut short or
    // has a negative length, -2 when the file could not be read (errno set).
    qint64 recordEnd(qint64 pos)
    {
        for (int f = 0; f < EntryRecord::FieldCount; ++f) {
            if (m_size - pos < 2)
                return -1;
            if (pos < m_start || pos + 2 > m_start + m_block.size()) {
                m_start = pos;
                if (!readAt(m_fd, pos, std::min(BlockSize, m_size - pos), &m_block))
                    return -2;
            }
            const char* p = m_block.constData() + (pos - m_start);
            const qint16 len = FieldLengthAt(p);
            if (len < 0)
                return -1;
            pos += 2;
            if (m_size - pos < len)
                return -1;
            pos += len;
        }
        return pos;
    }

private:
    int m_fd;
    qint64 m_size;
    qint64 m_start = 0;
    QByteArray m_block;
};

// Where the records of the book lie.
struct BookLayout
{
    BookContents contents;
    QList<qint64> starts; // of the listed records, and behind them where the listed ones end
    qint64 good = 0;      // where the whole records end
    qint64 size = 0;
};

StoreResult scanBook(int fd, BookLayout* layout)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return StoreResult::failure(readFailure(errno));
    // A pipe or a device in the book's place is no book to replace.
    if (!S_ISREG(st.st_mode))
        return StoreResult::failure(
            QStringLiteral("The phone book %1 is not a plain file. It is unchanged.")
                .arg(DataFileName()));
    layout->size = st.st_size;
    BlockReader reader(fd, layout->size);
    qint64 pos = 0;
    qint64 listedEnd = 0;
    while (pos < layout->size) {
        const qint64 end = reader.recordEnd(pos);
        if (end == -2)
            return StoreResult::failure(readFailure(errno));
        if (end < 0)
            break;
        if (layout->contents.listed < MaxEntries) {
            layout->starts.append(pos);
            ++layout->contents.listed;
            listedEnd = end;
        }
        ++layout->contents.records;
        pos = end;
    }
    layout->starts.append(listedEnd);
    layout->good = pos;
    layout->contents.damagedBytes = layout->size - pos;
    return {};
}

// Copies bytes [from, to) of `in` to `out` at `*at`, a block at a time.
bool copyRange(int in, qint64 from, qint64 to, int out, qint64* at, QString* why)
{
    QByteArray block;
    while (from < to) {
        const qint64 n = std::min(BlockSize, to - from);
        if (!readAt(in, from, n, &block)) {
            *why = readFailure(errno);
            return false;
        }
        if (!FileAccess::writeAt(out, block, off_t(*at)))
            return false;
        from += n;
        *at += n;
    }
    return true;
}

// Moves bytes [from, to) of the book to the damage file, a block at a time;
// `*sideSize` gets what DropDamagedBytes needs to take them back.
StoreResult keepDamagedTail(int fd, qint64 from, qint64 to, qint64* sideSize)
{
    QByteArray block;
    bool first = true;
    while (from < to) {
        const qint64 n = std::min(BlockSize, to - from);
        if (!readAt(fd, from, n, &block)) {
            const int err = errno;
            if (!first)
                DropDamagedBytes(*sideSize);
            return StoreResult::failure(readFailure(err));
        }
        qint64 before = 0;
        if (StoreResult r = KeepDamagedBytes(block, &before); !r) {
            if (!first)
                DropDamagedBytes(*sideSize);
            return r;
        }
        if (first)
            *sideSize = before;
        first = false;
        from += n;
    }
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

StoreResult CheckEntry(const EntryRecord& record)
{
    QByteArray bytes;
    return EncodeEntry(record, &bytes);
}

StoreResult RewriteBook(const BookPlan& plan)
{
    const auto unchanged = [](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("The phone book %1 could not be written: %2. It is unchanged.")
                .arg(DataFileName(), why));
    };
    BookLock lock(BookLock::Exclusive);
    if (!lock.result())
        return lock.result();
    QString error;
    if (!lock.writable() && !DurableFile::mayWrite(DurableFile::linkTarget(DataFileName()), &error))
        return unchanged(error);
    if (!lock.writable())
        return unchanged(QStringLiteral("the file cannot be written"));

    BookLayout layout;
    if (StoreResult r = scanBook(lock.handle(), &layout); !r)
        return r;
    BookChange change;
    if (StoreResult r = plan(layout.contents, &change); !r)
        return r;
    if (change.dropped.isEmpty() && change.added.isEmpty() && change.addedRecords.isEmpty())
        return {};

    QList<bool> keep(layout.contents.listed, true);
    for (int row : change.dropped) {
        if (row < 1 || row > layout.contents.listed)
            return StoreResult::failure(QStringLiteral("There is no entry %1 to remove.").arg(row));
        keep[row - 1] = false;
    }
    QByteArray added;
    for (const EntryRecord& record : change.added) {
        QString why;
        if (!AppendRecord(&added, record, &why))
            return StoreResult::failure(why);
    }
    added.append(change.addedRecords);

    // The listed records that stay, as few ranges of the old book as they make.
    QList<QPair<qint64, qint64>> ranges;
    for (int i = 0; i < layout.contents.listed; ++i) {
        if (!keep[i])
            continue;
        const qint64 from = layout.starts[i];
        const qint64 to = layout.starts[i + 1];
        if (!ranges.isEmpty() && ranges.last().second == from)
            ranges.last().second = to;
        else
            ranges.append({from, to});
    }
    const qint64 listedEnd = layout.starts.last();

    // Damaged bytes go to the damage file, not into the new book; the old
    // book stays whole until the new one replaces it.
    qint64 sideSize = 0;
    const bool damaged = layout.good < layout.size;
    if (damaged) {
        if (StoreResult r = keepDamagedTail(lock.handle(), layout.good, layout.size, &sideSize); !r)
            return r;
    }

    const int oldBook = lock.handle();
    const auto write = [&](int fd, QString* why) {
        qint64 at = 0;
        for (const auto& [from, to] : ranges)
            if (!copyRange(oldBook, from, to, fd, &at, why))
                return false;
        if (!added.isEmpty() && !FileAccess::writeAt(fd, added, off_t(at)))
            return false;
        at += added.size();
        return copyRange(oldBook, listedEnd, layout.good, fd, &at, why);
    };
    QString unsynced;
    int newFile = -1;
    DurableFile::ReplaceOptions options;
    options.warning = &unsynced;
    options.lockedNewFile = &newFile;
    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), write, &error, options)) {
        // Whether the name still stands for the old book, which the lock holds.
        struct stat held, named;
        if (::fstat(oldBook, &held) == 0 &&
            ::stat(QFile::encodeName(DataFileName()).constData(), &named) == 0 &&
            sameFile(held, named)) {
            if (damaged)
                DropDamagedBytes(sideSize);
            return unchanged(error);
        }
        StoreResult result = StoreResult::failure(
            QStringLiteral("The phone book %1 could not be written: %2. Whether the new phone "
                           "book took the old one's place cannot be told.")
                .arg(DataFileName(), error));
        result.fileChanged = true;
        return result;
    }
    // The lock goes on with the new book, which now has the name.
    if (newFile >= 0) {
        ::dup2(newFile, oldBook);
        ::close(newFile);
    }
    StoreResult result;
    if (!unsynced.isEmpty())
        result.reason =
            QStringLiteral("The phone book was changed, but its folder could not be flushed to "
                           "disk (%1). If the computer stops before it has written its cache, "
                           "the phone book may be found as it was before.")
                .arg(unsynced);
    return result;
}

StoreResult AppendEntries(const QList<EntryRecord>& records)
{
    if (records.isEmpty())
        return {};
    return RewriteBook([&](const BookContents&, BookChange* change) {
        change->added = records;
        return StoreResult();
    });
}
