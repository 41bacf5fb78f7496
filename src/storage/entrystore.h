#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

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
extern qint64 DamagedBytes;    // unreadable bytes at the end of the data file
extern qint32 UnlistedRecords; // whole records behind the index's end

// The outcome of a store operation; `reason` says what went wrong in a
// sentence fit for a message box.
struct StoreResult
{
    bool ok = true;
    QString reason;
    explicit operator bool() const { return ok; }
    static StoreResult failure(const QString& why) { return {false, why}; }
};

QString DataFileName();   // DataPath + "quintabl.dat"
QString TempFileName();   // DataPath + "quintabl.tmp"
QString DamageFileName(); // DataPath + "quintabl.bad": where damaged bytes are kept

// One of the store's files, opened by name for reading and writing (created
// empty when missing, never truncated) and closed again when it goes.
class EntryFile
{
public:
    EntryFile() = default;
    ~EntryFile() { close(); }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;

    StoreResult open(const QString& name);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QFile& file() { return m_file; }

private:
    QFile m_file;
};

// Reads the record at `offset` (1-based) of `file` into CurrentEntry and sets
// NextOffset behind it. Offset 0 reads nothing. A record cut short or with a
// negative length is an error and leaves CurrentEntry as it was.
StoreResult ReadEntry(EntryFile& file, qint32 offset);

// Writes CurrentEntry as one record at the end of `file`. Refuses a text that
// cp1252 cannot hold or that is longer than 32767 bytes; a write that fails
// part-way is cut back, so the file keeps exactly its old records (when even
// the cut-back fails, the message says the entry may be in the file, and
// saving the same entry again completes it there). Before writing to the data
// file, damaged bytes found at its end are moved to the damage file.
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
// A data file that may not be written (read-only) is refused.
StoreResult RemoveEntry(qint16 row);

// The same rewrite for a changed entry: without the old record of row `row`
// and with CurrentEntry behind the last record the index can hold, ahead of
// any records behind the index's end, so the changed entry stays listed even
// in a full book. One step: the old book or the new one, never both versions.
StoreResult ChangeEntry(qint16 row);

// Rebuilds EntryIndex and EntryCount from the data file, with SortKey taken
// by the sortkey setting. Notes damaged bytes and unlisted records.
StoreResult LoadIndex();

// For readers of many records (the search): the whole data file in one read,
// and the texts of the record at `offset` (1-based) within it, as views into
// `data`. False when the record there is damaged.
StoreResult ReadDataFile(QByteArray* data);
bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount]);

// Convenience for the readers of one entry and for new entries: open the
// data file, read or append, close.
StoreResult ReadEntryAt(qint32 offset);
StoreResult AppendToDataFile();

// The sentences the main window shows once at start-up about what LoadIndex
// found; empty when there is nothing to tell.
QString StoreNotice();
