#include "entrystore.h"

#include "durablefile.h"
#include "settings.h"
#include "textcodec.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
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

StoreResult readWholeFile(const QString& name, QByteArray* data)
{
    EntryFile f;
    if (StoreResult r = f.open(name); !r)
        return r;
    *data = f.file().readAll();
    if (f.file().error() != QFileDevice::NoError)
        return StoreResult::failure(QStringLiteral("The phone book file %1 could not be read: %2.")
                                        .arg(name, f.file().errorString()));
    return {};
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
    off_t pos = st.st_size;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        pos += n;
        left -= n;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err != 0) {
        a.why = DurableFile::systemError(err);
        // Nothing to take back when not one byte went in.
        if (pos != a.oldSize || left == 0) {
            if (::ftruncate(fd, a.oldSize) == 0) {
                ::fsync(fd);
            } else {
                a.cutBack = false;
                a.cutWhy = DurableFile::systemError(errno);
            }
        }
        return a;
    }
    file.seek(pos); // QFile's position and read buffer follow the new end
    a.ok = true;
    return a;
}

// Adds damaged bytes of the data file to the damage file. `*oldSize` gets the
// damage file's size before, or -1 when it was new, for dropDamagedBytes.
StoreResult keepDamagedBytes(const QByteArray& tail, qint64* oldSize)
{
    const QString sideName = DamageFileName();
    const bool existed = QFileInfo::exists(sideName);
    if (!existed) {
        // The bytes come from the phone book: nobody may read them here who
        // may not read them there, not even for a moment.
        struct stat st;
        const mode_t mode = ::stat(QFile::encodeName(DataFileName()).constData(), &st) == 0
                                ? mode_t(st.st_mode & 0666)
                                : mode_t(0666);
        const int fd = ::open(QFile::encodeName(sideName).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            ::close(fd);
    }
    QFile side(sideName);
    QString why;
    if (side.open(QIODevice::ReadWrite)) {
        *oldSize = existed ? side.size() : -1;
        const Appended a = appendBytes(side, tail);
        if (a.ok) {
            side.close();
            DurableFile::syncDirectoryOf(sideName, &why);
            return {};
        }
        why = a.why;
        side.close();
        if (!existed && a.cutBack)
            QFile::remove(sideName);
    } else {
        why = side.errorString();
        if (!existed)
            QFile::remove(sideName);
    }
    return StoreResult::failure(
        QStringLiteral("The damaged end of the phone book could not be kept in %1: %2. "
                       "Nothing was changed in the phone book.")
            .arg(sideName, why));
}

// Takes back what keepDamagedBytes added, when the data file kept them after all.
void dropDamagedBytes(qint64 oldSize)
{
    if (oldSize < 0)
        QFile::remove(DamageFileName());
    else
        QFile::resize(DamageFileName(), oldSize);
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
    if (::ftruncate(fd, off_t(goodLength)) != 0) {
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
    if (::fsync(fd) != 0) {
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
// completes it there instead of adding it a second time. Forgotten at the
// next LoadIndex, which lists what is there.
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

// Writes the data file anew without the record of index row `row` and, when
// `changed` is given, with that record behind the last one the index can
// hold, ahead of any records behind the index's end, so a changed entry stays
// listed. `failed` begins the message of a failure. Then LoadIndex.
StoreResult rewriteDataFile(qint16 row, const QByteArray* changed, const QString& failed)
{
    if (row < 1 || row > EntryCount)
        return StoreResult::failure(QStringLiteral("There is no entry %1 to remove.").arg(row));
    const auto unchanged = [&](const QString& why) {
        return StoreResult::failure(
            QStringLiteral("%1: %2. The phone book is unchanged.").arg(failed, why));
    };
    QString error;
    if (!DurableFile::mayWrite(DurableFile::linkTarget(DataFileName()), &error))
        return unchanged(error);

    QByteArray data;
    if (StoreResult r = readWholeFile(DataFileName(), &data); !r)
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

    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), kept, &error)) {
        if (good < data.size())
            dropDamagedBytes(sideSize);
        return unchanged(error);
    }
    return LoadIndex();
}

} // namespace

StoreResult EntryFile::open(const QString& name)
{
    close();
    m_file.setFileName(name);
    if (m_file.open(QIODevice::ReadWrite))
        return {};
    // A file that may be read but not written still shows the phone book;
    // writing to it is refused later with its own message.
    const QString why = m_file.errorString();
    if (QFileInfo::exists(name) && m_file.open(QIODevice::ReadOnly))
        return {};
    return StoreResult::failure(
        QStringLiteral("The phone book file %1 could not be opened or created: %2.")
            .arg(name, why));
}

void EntryFile::close()
{
    if (m_file.isOpen())
        m_file.close();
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
                .arg(f.fileName()));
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
            QStringLiteral("The phone book file %1 cannot be written.").arg(f.fileName()));

    const bool dataFile = sameFile(f.fileName(), DataFileName());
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
                    .arg(f.fileName(), f.errorString()));
        const qsizetype good = wholeRecordsLength(data);
        const qint64 at = g_uncut.at;
        if (g_uncut.bytes == record && sameFile(g_uncut.file, f.fileName()) && at >= 0 &&
            good >= at && data.size() >= at && data.size() - at <= record.size() &&
            record.startsWith(QByteArrayView(data).sliced(at))) {
            // The same record again, after an append that could not be cut
            // back: what is there of it is completed, not written twice.
            toWrite = record.mid(data.size() - at);
            completing = true;
        } else if (good < data.size()) {
            if (StoreResult r = secureDamagedTail(f, good, data.mid(good)); !r)
                return r;
        }
    }

    const Appended a = appendBytes(f, toWrite);
    if (a.ok) {
        if (dataFile)
            g_uncut = UncutRecord();
        return {};
    }
    if (a.cutBack && !completing)
        return StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. The phone book is unchanged.")
                .arg(f.fileName(), a.why));
    if (completing)
        return StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. The phone book may still "
                           "hold part of it from the try before; saving it again as it is "
                           "completes it rather than adding it twice.")
                .arg(f.fileName(), a.why));
    if (dataFile)
        g_uncut = UncutRecord{f.fileName(), a.oldSize, record};
    return StoreResult::failure(
        QStringLiteral("The entry could not be written to %1: %2. What was written of it could "
                       "not be taken back (%3), so the phone book may now hold this entry, whole "
                       "or in part. Saving it again as it is completes it rather than adding it "
                       "twice.")
            .arg(f.fileName(), a.why, a.cutWhy));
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
            QStringLiteral("The phone book file %1 cannot be written.").arg(f.fileName()));

    if (sameFile(f.fileName(), DataFileName())) {
        // Never write behind damaged bytes, as AppendEntry.
        f.seek(0);
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return StoreResult::failure(
                QStringLiteral("The phone book file %1 could not be read: %2.")
                    .arg(f.fileName(), f.errorString()));
        const qsizetype good = wholeRecordsLength(data);
        if (good < data.size()) {
            if (StoreResult r = secureDamagedTail(f, good, data.mid(good)); !r)
                return r;
        }
    }

    const Appended a = appendBytes(f, records);
    if (a.ok)
        return {};
    if (a.cutBack)
        return StoreResult::failure(
            QStringLiteral("%1 could not be written to %2: %3. The phone book is unchanged.")
                .arg(what, f.fileName(), a.why));
    return StoreResult::failure(
        QStringLiteral("%1 could not be written to %2: %3. What was written could not be taken "
                       "back (%4): the phone book ends in a part of them, which is moved aside "
                       "before the next change.")
            .arg(what, f.fileName(), a.why, a.cutWhy));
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
    if (StoreResult r = f.open(DataFileName()); !r)
        return r;
    return ReadEntry(f, offset);
}

StoreResult ReadDataFile(QByteArray* data)
{
    return readWholeFile(DataFileName(), data);
}

bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount])
{
    return offset >= 1 && offset <= data.size() && recordEnd(data, offset - 1, fields) >= 0;
}

StoreResult LoadIndex()
{
    g_uncut = UncutRecord();
    EntryCount = 0;
    DamagedBytes = 0;
    UnlistedRecords = 0;
    NextOffset = 1;

    QByteArray data;
    StoreResult result = readWholeFile(DataFileName(), &data);
    if (!result)
        return result;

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

StoreResult RemoveEntry(qint16 row)
{
    return rewriteDataFile(row, nullptr, QStringLiteral("The entry could not be removed"));
}

StoreResult ChangeEntry(qint16 row)
{
    QByteArray record;
    if (StoreResult r = encodeRecord(CurrentEntry, &record); !r)
        return r;
    return rewriteDataFile(row, &record, QStringLiteral("The changes could not be saved"));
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
