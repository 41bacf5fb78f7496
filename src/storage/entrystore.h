#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The phone book: records of thirteen length-prefixed cp1252 texts back to
// back in DataPath + "quintabl.dat", and a slim index of them in memory.

struct EntryRecord
{
    QString LastName;
    QString FirstName;
    QString MiddleInitial;
    QString Address1;
    QString Address2;
    QString City;
    QString State;
    QString ZipCode;
    QString Tel1;
    QString Tel2;
    QString FaxBeeper;
    QString EMail;
    QString Comments;

    static constexpr int FieldCount = 13;
    // Field i (0 to 12) in file order.
    QString& field(int i);
    const QString& field(int i) const;
};

struct IndexRow
{
    QString SortKey;
    qint32 Offset = 0; // 1-based byte position of the record
    QString LastName;
    QString FirstName;
    QString Tel1;
};

constexpr int MaxEntries = 3060;
constexpr int MaxTextBytes = 32767;

extern EntryRecord CurrentEntry;
extern IndexRow EntryIndex[MaxEntries + 1]; // rows 1 to EntryCount
extern qint16 EntryCount;
extern qint32 NextOffset;

// What the last LoadIndex found that it could not show.
// The data file is read only as far as the index reaches, and the record
// behind its end only to know whether there is one: so UnlistedRecords is 1
// when whole records lie behind the index's end (how many is not counted),
// and damaged bytes behind those are found by the next write.
extern qint64 DamagedBytes;    // unreadable bytes at the end of the data file
extern qint32 UnlistedRecords; // 1 when whole records lie behind the index's end

// The outcome of a store operation. On failure `reason` says what went wrong
// in a sentence fit for a message box; on success it is empty, or says what
// the user must still be told (a change made that a power loss could undo).
struct StoreResult
{
    bool ok = true;
    QString reason;
    // The data file was changed elsewhere since it was last read (by another
    // copy of the program sharing the folder, say): nothing was written, and
    // the index was reloaded, so the caller refills the list.
    bool bookChanged = false;
    // On failure: the data file may now hold part of what was to be written
    // (AppendEntry has then reloaded the index to show the file as it is).
    bool fileChanged = false;
    explicit operator bool() const { return ok; }
    static StoreResult failure(const QString& why) { return {false, why}; }
};

QString DataFileName();   // DataPath + "quintabl.dat"
QString TempFileName();   // DataPath + "quintabl.tmp"
QString DamageFileName(); // DataPath + "quintabl.bad": where damaged bytes are kept

// The data file's advisory lock (flock), held while this lives, so that two
// copies of the program sharing one folder never write into each other's
// writes. Writers take it exclusively for the length of each write, readers
// of the whole file shared; a holder made while another one lives shares the
// outer one (a writer is never made inside a reader). A write that replaces
// the file hands the lock on to the new file before it takes the file's name.
// Waits a few seconds for another holder, then gives up with a message.
class BookLock
{
public:
    enum Kind { Shared, Exclusive };
    explicit BookLock(Kind kind = Exclusive);
    ~BookLock() { release(); }
    BookLock(const BookLock&) = delete;
    BookLock& operator=(const BookLock&) = delete;

    // A failure when the data file could be neither opened (created when
    // missing) nor locked.
    const StoreResult& result() const { return m_result; }
    // The data file, open for reading, and for writing when it may be written.
    int handle() const;
    bool writable() const;
    // Lets go of the lock before this goes (when no outer holder keeps it).
    void release();

private:
    bool m_held = false;
    StoreResult m_result;
};

// One of the store's files, opened by name for reading and writing (created
// empty when missing, never truncated), or only for reading, and closed again
// when it goes. The data file is held under its BookLock while it is open,
// exclusively unless it is only read.
class EntryFile
{
public:
    EntryFile() = default;
    ~EntryFile() { close(); }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;

    enum Access { ReadWrite, ReadOnly };
    StoreResult open(const QString& name, Access access = ReadWrite);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QFile& file() { return m_file; }
    const QString& name() const { return m_name; }
    bool isDataFile() const { return m_lock != nullptr; }

private:
    QFile m_file;
    QString m_name;
    std::unique_ptr<BookLock> m_lock;
};

// Reads the record at `offset` (1-based) of `file` into CurrentEntry and sets
// NextOffset behind it. Offset 0 reads nothing. A record cut short or with a
// negative length is an error and leaves CurrentEntry as it was.
StoreResult ReadEntry(EntryFile& file, qint32 offset);

// Writes CurrentEntry as one record at the end of `file`. Refuses a text that
// cp1252 cannot hold or that is longer than 32767 bytes; a write that fails
// part-way is cut back, so the file keeps exactly its old records (when even
// the cut-back fails, the message says the entry may be in the file, and
// saving the same entry again completes it there, and the index is reloaded).
// Before writing to the data file, damaged bytes found at its end are moved
// to the damage file.
StoreResult AppendEntry(EntryFile& file);

// For writing several records at once: the bytes of `entry` as one record
// (refused as AppendEntry refuses it), and whole records added at the end of
// `file` in one write, cut back on failure, damaged bytes at the end of the
// data file moved aside first. `what` begins a failure's sentence.
StoreResult EncodeEntry(const EntryRecord& entry, QByteArray* bytes);
StoreResult AppendRecordBytes(EntryFile& file, const QByteArray& records, const QString& what);

// Rewrites the data file without the record of index row `row`, then calls
// LoadIndex. The data file is replaced in one step, so it is at every moment
// either the old or the new one; records behind the index's end are kept.
// A data file that may not be written (read-only) is refused, and so is one
// that is not the file the index was last loaded from (bookChanged).
StoreResult RemoveEntry(qint16 row);

// The same rewrite for a changed entry: without the old record of row `row`
// and with CurrentEntry behind the last record the index can hold, ahead of
// any records behind the index's end, so the changed entry stays listed even
// in a full book. One step: the old book or the new one, never both versions.
StoreResult ChangeEntry(qint16 row);

// Rebuilds EntryIndex and EntryCount from the data file, with SortKey taken
// by the sortkey setting. Notes damaged bytes and unlisted records, and which
// file (its size, time of change and inode) the index now stands for.
StoreResult LoadIndex();

// Whether the data file is still the one the index was last loaded from, as
// far as this program's own writes left it. When it is not (another copy of
// the program changed it), the index is reloaded and the result is a failure
// with bookChanged set; its reason begins with `notDone` (such as "The entry
// was not deleted"). Row numbers taken from the index before are then stale.
StoreResult CheckDataFile(const QString& notDone);

// What a reader of entries is told when the data file is no longer the one
// the index was loaded from: the index has been read again, and the row
// numbers and offsets taken from it before are stale.
inline const QString BookReadAgain =
    QStringLiteral("The phone book was changed by another program. The list has been read again.");

// For the readers of the entries shown: whether the data file is still the
// one the index was last loaded from (checked under the shared lock). When
// it is not, the index is read again and the result is a failure with
// bookChanged set and BookReadAgain as its reason (followed by the reload's
// own failure, if any).
StoreResult CheckBookUnchanged();

// For readers of every listed entry (the search): under one shared lock and
// after the check of CheckBookUnchanged, the texts of rows 1 to EntryCount in
// order, as views valid during the call. Read record by record.
using ListedEntryVisitor =
    std::function<void(int row, const QByteArrayView (&fields)[EntryRecord::FieldCount])>;
StoreResult ReadListedEntries(const ListedEntryVisitor& visit);

// The whole data file in one read (every record, behind the index's end
// too), and the texts of the record at `offset` (1-based) within it, as views
// into `data`. False when the record there is damaged.
StoreResult ReadDataFile(QByteArray* data);
bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount]);

// For the readers of one entry: reads the record at `offset` into
// CurrentEntry after the check of CheckBookUnchanged (a failure with
// bookChanged when the book was changed elsewhere: nothing is read).
StoreResult ReadEntryAt(qint32 offset);
// For new entries: open the data file, append CurrentEntry, close.
StoreResult AppendToDataFile();

// The sentences the main window shows once at start-up about what LoadIndex
// found; empty when there is nothing to tell.
QString StoreNotice();

// For writers that replace the whole data file (bulkappend.h): adds damaged
// bytes of the data file to the damage file, which may take several calls in
// turn (`*oldSize` gets the damage file's size before the call, or -1 when the
// call made it), and takes back what was added since a size that a call gave.
StoreResult KeepDamagedBytes(const QByteArray& tail, qint64* oldSize);
void DropDamagedBytes(qint64 oldSize);
