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

bool syncFile(QFile& f)
{
    if (!f.flush())
        return false;
    return ::fsync(f.handle()) == 0;
}

// Adds `bytes` at the end of the open `file` and flushes them to disk; on
// failure cuts the file back to its old size and puts the reason in `why`.
// The bytes go straight through the descriptor: QFile keeps what a failed
// flush could not write, will not resize while it holds it, and writes it
// again on close, so a failed write could be neither cut back nor stopped.
bool appendBytes(QFile& file, const QByteArray& bytes, QString* why)
{
    if (!file.flush()) {
        *why = file.errorString();
        return false;
    }
    const int fd = file.handle();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *why = DurableFile::systemError(errno);
        return false;
    }
    const off_t oldSize = st.st_size;
    off_t pos = oldSize;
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
        if (::ftruncate(fd, oldSize) == 0)
            ::fsync(fd);
        *why = DurableFile::systemError(err);
        return false;
    }
    file.seek(pos); // QFile's position and read buffer follow the new end
    return true;
}

// Adds damaged bytes of the data file to the damage file. `*oldSize` gets the
// damage file's size before, or -1 when it was new, for dropDamagedBytes.
StoreResult keepDamagedBytes(const QByteArray& tail, qint64* oldSize)
{
    const QString sideName = DamageFileName();
    const bool existed = QFileInfo::exists(sideName);
    QFile side(sideName);
    QString why;
    if (side.open(QIODevice::ReadWrite)) {
        *oldSize = existed ? side.size() : -1;
        if (appendBytes(side, tail, &why)) {
            side.close();
            DurableFile::syncDirectoryOf(sideName, &why);
            return {};
        }
        side.close();
        if (!existed)
            QFile::remove(sideName);
    } else {
        why = side.errorString();
    }
    return StoreResult::failure(
        QStringLiteral("The damaged end of the phone book could not be kept in %1: %2. "
                       "Nothing was changed.")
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
// and cuts them off, so that nothing is ever written behind them.
StoreResult secureDamagedTail(QFile& data, qsizetype goodLength, const QByteArray& tail)
{
    qint64 sideSize = 0;
    if (StoreResult r = keepDamagedBytes(tail, &sideSize); !r)
        return r;
    if (!data.resize(goodLength) || !syncFile(data)) {
        const QString why = data.errorString();
        dropDamagedBytes(sideSize);
        return StoreResult::failure(
            QStringLiteral("The damaged end of the phone book could not be cut off: %1.").arg(why));
    }
    DamagedBytes = 0;
    return {};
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
    static const char* const fieldNames[EntryRecord::FieldCount] = {
        "last name",  "first name", "middle initial", "address",     "second address line",
        "city",       "state",      "zip code",       "telephone 1", "telephone 2",
        "fax/beeper", "e-mail",     "comments"};
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        bool ok = true;
        const QByteArray text = TextCodec::encode(CurrentEntry.field(i), &ok);
        if (!ok)
            return StoreResult::failure(
                QStringLiteral("The %1 holds a character that cannot be stored: \"%2\".")
                    .arg(QLatin1String(fieldNames[i]),
                         TextCodec::firstUnencodable(CurrentEntry.field(i))));
        if (text.size() > MaxTextBytes)
            return StoreResult::failure(
                QStringLiteral("The %1 is too long to be stored: %2 characters, at most %3.")
                    .arg(QLatin1String(fieldNames[i]))
                    .arg(text.size())
                    .arg(MaxTextBytes));
        const quint16 n = quint16(text.size());
        record.append(char(n & 0xff));
        record.append(char(n >> 8));
        record.append(text);
    }

    QFile& f = file.file();
    if (!f.isWritable())
        return StoreResult::failure(
            QStringLiteral("The phone book file %1 cannot be written.").arg(f.fileName()));

    if (DamagedBytes > 0 && QFileInfo(f.fileName()).absoluteFilePath() ==
                                QFileInfo(DataFileName()).absoluteFilePath()) {
        // Never write behind damaged bytes: move them aside first.
        f.seek(0);
        const QByteArray data = f.readAll();
        const qsizetype good = wholeRecordsLength(data);
        if (good < data.size()) {
            if (StoreResult r = secureDamagedTail(f, good, data.mid(good)); !r)
                return r;
        }
    }

    QString why;
    if (!appendBytes(f, record, &why)) {
        return StoreResult::failure(
            QStringLiteral("The entry could not be written to %1: %2. The phone book is unchanged.")
                .arg(f.fileName(), why));
    }
    return {};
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
    if (row < 1 || row > EntryCount)
        return StoreResult::failure(QStringLiteral("There is no entry %1 to remove.").arg(row));

    QByteArray data;
    if (StoreResult r = readWholeFile(DataFileName(), &data); !r)
        return r;

    const qsizetype start = EntryIndex[row].Offset - 1;
    const qsizetype end = start >= 0 && start < data.size() ? recordEnd(data, start) : -1;
    if (end < 0)
        return StoreResult::failure(
            QStringLiteral("The phone book file %1 has changed since it was read; nothing was "
                           "removed.")
                .arg(DataFileName()));

    // Damaged bytes at the end go to the damage file, not into the new data
    // file; the old data file is left whole until the new one replaces it.
    const qsizetype good = end + wholeRecordsLength(data.mid(end));
    qint64 sideSize = 0;
    if (good < data.size()) {
        if (StoreResult r = keepDamagedBytes(data.mid(good), &sideSize); !r)
            return r;
    }

    QByteArray kept = data.left(start);
    kept.append(data.constData() + end, good - end);

    QString error;
    if (!DurableFile::replaceWith(DataFileName(), TempFileName(), kept, &error)) {
        if (good < data.size())
            dropDamagedBytes(sideSize);
        return StoreResult::failure(
            QStringLiteral("The entry could not be removed: %1. The phone book is unchanged.")
                .arg(error));
    }
    return LoadIndex();
}

QString StoreNotice()
{
    QStringList notes;
    if (DamagedBytes > 0)
        notes << QStringLiteral("The last %1 bytes of the phone book %2 could not be read; they "
                                "will be kept in %3 when the phone book is next changed.")
                     .arg(DamagedBytes)
                     .arg(DataFileName(), DamageFileName());
    if (UnlistedRecords > 0)
        notes << QStringLiteral("The phone book holds %1 more entries than the %2 that can be "
                                "shown; they are kept in the file but cannot be shown.")
                     .arg(UnlistedRecords)
                     .arg(MaxEntries);
    return notes.join(QStringLiteral("\n\n"));
}
