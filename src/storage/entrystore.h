#pragma once

#include "storage/booklock.h"
#include "storage/damagedtail.h"
#include "storage/recordformat.h"
#include "storage/storeresult.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The phone book: records of thirteen length-prefixed cp1252 texts back to
// back in DataPath + "quintabl.dat", and a slim index of them in memory. This
// header gives the whole store: the record format (recordformat.h), the lock
// and the data file's identity (booklock.h), the damaged tail
// (damagedtail.h), and here the index and its operations.

struct IndexRow
{
    QString SortKey;
    qint32 Offset = 0; // 1-based byte position of the record
    QString LastName;
    QString FirstName;
    QString Tel1;
};

constexpr int MaxEntries = 3060;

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

QString TempFileName(); // DataPath + "quintabl.tmp"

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
// (refused as AppendEntry refuses it, see EncodeRecord), and whole records
// added at the end of `file` in one write, cut back on failure, damaged bytes
// at the end of the data file moved aside first. `what` begins a failure's
// sentence.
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

// Rebuilds EntryIndex and EntryCount from the data file, with SortKey the
// field that `sortkey` (the sortkey setting's values) names: 0 LastName,
// 1 FirstName, 2 City, 3 State, 4 ZipCode, 5 Tel1, 6 Comments, any other
// value LastName. The store's own reloads (after a change, or when the book
// was found changed elsewhere) keep the sortkey of the last LoadIndex. Notes
// damaged bytes and unlisted records, and which file (its size, time of change
// and inode) the index now stands for.
StoreResult LoadIndex(qint16 sortkey);
// Counts the loads of the index that read the book whole: while it stays the
// same, so do the rows (their offsets and names), whatever order a load by
// another sortkey gave their SortKey.
qint64 IndexGeneration();
// For work done ahead of time: the texts that `sortkey` sorts by (see
// LoadIndex) of rows 1 to EntryCount, into `texts`, from the book the index
// was last read whole from. A failure, with nothing read again, when the
// book is not that file as it was then.
StoreResult ReadSortTexts(qint16 sortkey, QStringList* texts);
// The sortkey that orders by LastName, the setting's default: for loaders of
// the index whose sort order nobody sees.
constexpr qint16 SortByLastName = 0;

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
// too); RecordFieldsAt finds the texts of a record within it.
StoreResult ReadDataFile(QByteArray* data);

// For the readers of one entry: reads the record at `offset` into
// CurrentEntry after the check of CheckBookUnchanged (a failure with
// bookChanged when the book was changed elsewhere: nothing is read).
StoreResult ReadEntryAt(qint32 offset);
// For new entries: open the data file, append CurrentEntry, close.
StoreResult AppendToDataFile();

// The sentences the main window shows once at start-up about what LoadIndex
// found; empty when there is nothing to tell.
QString StoreNotice();
