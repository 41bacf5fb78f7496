#include "storage/entrystore.h"

#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "storage/recordio.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

EntryRecord CurrentEntry;
IndexRow EntryIndex[MaxEntries + 1];
qint16 EntryCount = 0;
qint32 NextOffset = 0;
qint64 DamagedBytes = 0;
qint32 UnlistedRecords = 0;

QString TempFileName()
{
    return DataPath + QStringLiteral("quintabl.tmp");
}

namespace {

constexpr int TelField = 8;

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

// The sortkey the index was last loaded by, for the store's own reloads.
qint16 g_indexSortKey = SortByLastName;

// The file the index was last read whole from, and what that read left
// besides the rows. A load by another sort order from the same file, not
// changed since, takes only the new order's texts: the rows are those the
// file holds. Changed means any other size, time, inode or device; the
// change time is compared too, so bytes written over in place with the
// modification time put back are seen as well.
struct IndexedFile
{
    FileIdentity identity;
    qint64 ctimeSec = 0;
    long ctimeNsec = 0;
    qint16 count = 0;
    qint32 nextOffset = 1;
    qint64 damagedBytes = 0;
    qint32 unlistedRecords = 0;

    bool isFile(int fd, const FileIdentity& now) const
    {
        struct stat st;
        return identity == now && ::fstat(fd, &st) == 0 &&
               qint64(st.st_ctim.tv_sec) == ctimeSec && long(st.st_ctim.tv_nsec) == ctimeNsec;
    }
};
IndexedFile g_indexed;
qint64 g_indexGeneration = 0;

// The part of a record still to be written when the data file (whose whole
// records end at `good`, of `size` bytes) already ends in the beginning of
// it, or nothing when it does not.
using Completion = std::function<std::optional<QByteArray>(int fd, qint64 good, qint64 size)>;

// How an append went: a failure before anything was written (`opening`),
// handed back as it is, or what the write left behind.
struct AppendOutcome
{
    StoreResult opening;
    Appended write;
    bool completing = false; // the bytes written finished a record `complete` found
};

// Adds `bytes` at the end of `file`, for both appends: refused when the file
// may not be written. In the data file nothing is ever written behind
// damaged bytes: whether there are any is decided from the file as it is
// now, not as the last load found it, and they are moved aside first, unless
// `complete` gives the rest of a record the file already ends in, which is
// then written instead. The store goes on knowing the data file across the
// append when it knew it before, whatever the append does to it.
AppendOutcome appendToFile(EntryFile& file, const QByteArray& bytes,
                           const Completion& complete = {})
{
    AppendOutcome out;
    QFile& f = file.file();
    if (!f.isWritable()) {
        out.opening = StoreResult::failure(
            QStringLiteral("The phone book file %1 cannot be written.").arg(file.name()));
        return out;
    }
    const bool dataFile = file.isDataFile();
    const bool wasKnown = dataFile && IdentityOf(f.handle()) == KnownBook;
    const auto noteAppend = [&] {
        if (wasKnown)
            KnownBook = IdentityOf(f.handle());
    };
    QByteArray toWrite = bytes;
    if (dataFile) {
        qint64 good = 0, size = 0;
        if (StoreResult r = FindDamage(f, &good, &size); !r) {
            out.opening = r;
            return out;
        }
        if (std::optional<QByteArray> rest =
                complete ? complete(f.handle(), good, size) : std::nullopt) {
            toWrite = *rest;
            out.completing = true;
        } else if (good < size) {
            StoreResult r = SecureDamagedTail(f, good, size);
            noteAppend();
            if (!r) {
                out.opening = r;
                return out;
            }
            DamagedBytes = 0;
        }
    }
    out.write = appendBytes(f, toWrite);
    noteAppend();
    return out;
}

// What a caller is told when the data file is not the one the store last
// knew: `reason`, and the index read again, so the list shows the book as it is.
StoreResult bookChangedElsewhere(const QString& reason)
{
    g_uncut = UncutRecord();
    StoreResult result = StoreResult::failure(reason);
    result.bookChanged = true;
    if (StoreResult reload = LoadIndex(g_indexSortKey); !reload)
        result.reason += u' ' + reload.reason;
    return result;
}

// Whether the file under `lock` is the one the store last knew; otherwise
// reloads the index and says so.
StoreResult checkKnown(const BookLock& lock, const QString& notDone)
{
    return IsKnownBook(lock) ? StoreResult() : bookChangedElsewhere(ChangedElsewhere(notDone));
}

// The same for a reader of entries, in the words the main window shows once.
StoreResult checkKnownForReading(const BookLock& lock)
{
    return IsKnownBook(lock) ? StoreResult() : bookChangedElsewhere(BookReadAgain);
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
    const qint64 size = FileSize(fd);
    if (size < 0)
        return StoreResult::failure(ReadFailure(errno));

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
        return StoreResult::failure(ReadFailure(listed.error()));
    const qint64 listedEnd = listed.position();
    if (end < 0)
        return StoreResult::failure(
            QStringLiteral("%1: the phone book file %2 has changed since it was read. The phone "
                           "book is unchanged.")
                .arg(failed, DataFileName()));

    // The records behind the index's end are carried over; damaged bytes at
    // the end go to the damage file, not into the new data file. The old data
    // file is left whole until the new one replaces it.
    const RecordWalk rest = WalkRecords(fd, listedEnd);
    if (rest.stop == RecordReader::Failed)
        return StoreResult::failure(ReadFailure(rest.error));
    const qint64 good = rest.end;
    qint64 sideSize = 0;
    if (good < size) {
        if (StoreResult r = KeepDamagedBytes(fd, good, size, &sideSize); !r)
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
            DropDamagedBytes(sideSize);
        return unchanged(error);
    }
    // The lock goes on with the new file, which now has the name.
    if (newFile >= 0)
        lock.handOn(newFile);
    g_uncut = UncutRecord();
    StoreResult result = LoadIndex(g_indexSortKey);
    if (result && !unsynced.isEmpty())
        result.reason = unflushedWarning(unsynced);
    return result;
}

} // namespace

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
    if (fd >= 0 && !KeepIfPlain(fd, what, name, &problem))
        return StoreResult::failure(problem);
    if (fd >= 0 && m_file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return {};
    if (fd >= 0)
        ::close(fd);
    if (problem = NotPlainProblem(what, name, err); !problem.isEmpty())
        return StoreResult::failure(problem);
    return StoreResult::failure(OpenFailure(name, err));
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
        const qint16 n = FieldLengthAt(len);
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
    if (StoreResult r = EncodeEntry(CurrentEntry, &record); !r)
        return r;

    // The same record again, after an append that could not be cut back:
    // what is there of it is completed, not written twice.
    const auto completeUncut = [&](int fd, qint64 good, qint64 size) -> std::optional<QByteArray> {
        const qint64 at = g_uncut.at;
        QByteArray there;
        if (g_uncut.bytes == record && sameFile(g_uncut.file, file.name()) && at >= 0 &&
            good >= at && size >= at && size - at <= record.size() &&
            ReadBytesAt(fd, at, size - at, &there) && record.startsWith(there))
            return record.mid(size - at);
        return std::nullopt;
    };
    const AppendOutcome out = appendToFile(file, record, completeUncut);
    if (!out.opening)
        return out.opening;
    const bool dataFile = file.isDataFile();
    const Appended& a = out.write;
    const bool completing = out.completing;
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
        if (StoreResult reload = LoadIndex(g_indexSortKey); !reload)
            result.reason += u' ' + reload.reason;
    }
    return result;
}

StoreResult EncodeEntry(const EntryRecord& entry, QByteArray* bytes)
{
    QString why;
    if (!EncodeRecord(entry, bytes, &why))
        return StoreResult::failure(why);
    return {};
}

StoreResult AppendRecordBytes(EntryFile& file, const QByteArray& records, const QString& what)
{
    const AppendOutcome out = appendToFile(file, records);
    if (!out.opening)
        return out.opening;
    const Appended& a = out.write;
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
        return StoreResult::failure(ReadFailure(reader.error()));
    if (status != RecordReader::Whole)
        return StoreResult::failure(
            QStringLiteral("The entry at byte %1 of %2 could not be read: the file is damaged.")
                .arg(offset)
                .arg(DataFileName()));
    CurrentEntry = DecodeRecord(fields);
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
            return StoreResult::failure(ReadFailure(reader.error()));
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
    return ReadWholeBook(lock.handle(), data);
}

namespace {

// Hands `take` the text of `field` of every row of the index, from the rows
// themselves or from the records at their offsets in `fd`. False when a
// record is not where its row says, or cannot be read.
template <typename Take> bool readSortTexts(int fd, int field, Take take)
{
    if (field == 0 || field == 1 || field == TelField) {
        for (int row = 1; row <= EntryCount; ++row) {
            const IndexRow& r = EntryIndex[row];
            take(row, field == 0 ? r.LastName : field == 1 ? r.FirstName : r.Tel1);
        }
        return true;
    }
    QByteArrayView fields[EntryRecord::FieldCount];
    RecordReader reader(fd, 0);
    for (int row = 1; row <= EntryCount; ++row) {
        if (reader.next(fields) != RecordReader::Whole ||
            reader.recordStart() != EntryIndex[row].Offset - 1)
            return false;
        take(row, TextCodec::decode(fields[field]));
    }
    return true;
}

bool takeSortTexts(int fd, int field)
{
    return readSortTexts(fd, field,
                         [](int row, const QString& text) { EntryIndex[row].SortKey = text; });
}

} // namespace

qint64 IndexGeneration()
{
    return g_indexGeneration;
}

StoreResult ReadSortTexts(qint16 sortkey, QStringList* texts)
{
    texts->clear();
    // Work ahead of time does not wait for another copy's write.
    BookLock lock(BookLock::Shared, 0);
    if (!lock.result())
        return lock.result();
    const int fd = lock.handle();
    const QString changed = QStringLiteral("The phone book %1 has changed since the list was read.")
                                .arg(DataFileName());
    if (!g_indexed.isFile(fd, IdentityOf(fd)))
        return StoreResult::failure(changed);
    texts->reserve(EntryCount);
    if (!readSortTexts(fd, sortField(sortkey),
                       [texts](int, const QString& text) { texts->append(text); })) {
        texts->clear();
        return StoreResult::failure(changed);
    }
    return {};
}

StoreResult LoadIndex(qint16 sortkey)
{
    const IndexedFile last = std::exchange(g_indexed, IndexedFile());
    g_indexSortKey = sortkey;
    EntryCount = 0;
    DamagedBytes = 0;
    UnlistedRecords = 0;
    NextOffset = 1;
    KnownBook = FileIdentity();

    // Shared: no copy of the program writes while the file is read, so the
    // index and what it is known as belong to one and the same file.
    BookLock lock(BookLock::Shared);
    if (!lock.result())
        return lock.result();
    const int fd = lock.handle();
    const FileIdentity loaded = IdentityOf(fd);
    if (!loaded.known)
        return StoreResult::failure(ReadFailure(errno));
    const int field = sortField(sortkey);
    if (last.isFile(fd, loaded)) {
        EntryCount = last.count;
        if (takeSortTexts(fd, field)) {
            NextOffset = last.nextOffset;
            DamagedBytes = last.damagedBytes;
            UnlistedRecords = last.unlistedRecords;
            KnownBook = loaded;
            g_indexed = last;
            return {};
        }
        EntryCount = 0;
    }

    ++g_indexGeneration;
    // Record by record: never more than the index holds, and the record
    // behind its end only to know whether there is one.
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
        return StoreResult::failure(ReadFailure(reader.error()));
    }
    // What lies behind: a whole record (more than the index can show, kept
    // by every removal), or damaged bytes up to the file's end.
    if (status == RecordReader::Whole)
        UnlistedRecords = 1;
    else if (status == RecordReader::Damaged)
        DamagedBytes = loaded.size - reader.recordStart();
    KnownBook = loaded;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        g_indexed.identity = loaded;
        g_indexed.ctimeSec = qint64(st.st_ctim.tv_sec);
        g_indexed.ctimeNsec = long(st.st_ctim.tv_nsec);
        g_indexed.count = EntryCount;
        g_indexed.nextOffset = NextOffset;
        g_indexed.damagedBytes = DamagedBytes;
        g_indexed.unlistedRecords = UnlistedRecords;
    }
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
    if (StoreResult r = EncodeEntry(CurrentEntry, &record); !r)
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
