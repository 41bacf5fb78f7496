#include "storage/recordformat.h"

#include "storage/textcodec.h"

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

qint16 FieldLengthAt(const char* p)
{
    return qint16(quint16(quint8(p[0])) | quint16(quint8(p[1])) << 8);
}

void AppendFieldLength(QByteArray* bytes, qsizetype length)
{
    const quint16 n = quint16(length);
    bytes->append(char(n & 0xff));
    bytes->append(char(n >> 8));
}

RecordScan ScanRecord(QByteArrayView data, qsizetype pos, QByteArrayView* fields)
{
    const qsizetype size = data.size();
    const char* base = data.data();
    qsizetype starts[EntryRecord::FieldCount];
    qint16 lengths[EntryRecord::FieldCount];
    for (int f = 0; f < EntryRecord::FieldCount; ++f) {
        if (size - pos < 2)
            return {RecordScan::CutShort, pos + 2};
        lengths[f] = FieldLengthAt(base + pos);
        if (lengths[f] < 0)
            return {RecordScan::BadLength, pos};
        pos += 2;
        starts[f] = pos;
        if (size - pos < lengths[f])
            return {RecordScan::CutShort, pos + lengths[f]};
        pos += lengths[f];
    }
    if (fields)
        for (int f = 0; f < EntryRecord::FieldCount; ++f)
            fields[f] = QByteArrayView(base + starts[f], lengths[f]);
    return {RecordScan::Whole, pos};
}

qsizetype RecordEnd(QByteArrayView data, qsizetype pos, QByteArrayView* fields)
{
    const RecordScan scan = ScanRecord(data, pos, fields);
    return scan.state == RecordScan::Whole ? scan.end : -1;
}

bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount])
{
    return offset >= 1 && offset <= data.size() && RecordEnd(data, offset - 1, fields) >= 0;
}

qsizetype WholeRecordsLength(QByteArrayView block, qsizetype* count)
{
    qsizetype pos = 0;
    qsizetype n = 0;
    while (pos < block.size()) {
        const qsizetype end = RecordEnd(block, pos);
        if (end < 0)
            break;
        pos = end;
        ++n;
    }
    if (count)
        *count = n;
    return pos;
}

namespace {

const char* const FieldNames[EntryRecord::FieldCount] = {
    "last name",  "first name", "middle initial", "address",     "second address line",
    "city",       "state",      "zip code",       "telephone 1", "telephone 2",
    "fax/beeper", "e-mail",     "comments"};

} // namespace

bool EncodeRecord(const EntryRecord& entry, QByteArray* record, QString* why)
{
    record->clear();
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        bool ok = true;
        const QByteArray text = TextCodec::encode(entry.field(i), &ok);
        if (!ok) {
            *why =
                QStringLiteral("The %1 holds a character that cannot be stored: \"%2\".")
                    .arg(QLatin1String(FieldNames[i]), TextCodec::firstUnencodable(entry.field(i)));
            return false;
        }
        if (text.size() > MaxTextBytes) {
            *why = QStringLiteral("The %1 is too long to be stored: %2 characters, at most %3.")
                       .arg(QLatin1String(FieldNames[i]))
                       .arg(text.size())
                       .arg(MaxTextBytes);
            return false;
        }
        AppendFieldLength(record, text.size());
        record->append(text);
    }
    return true;
}

EntryRecord DecodeRecord(const QByteArrayView (&fields)[EntryRecord::FieldCount])
{
    EntryRecord record;
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        record.field(i) = TextCodec::decode(fields[i]);
    return record;
}
