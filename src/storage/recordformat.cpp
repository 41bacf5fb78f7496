#include "storage/recordformat.h"

#include "storage/textcodec.h"

#include <algorithm>

QString& EntryRecord::field(int i)
{
    static constexpr QString EntryRecord::*fields[FieldCount] = {
        &EntryRecord::LastName, &EntryRecord::FirstName, &EntryRecord::MiddleInitial,
        &EntryRecord::Address1, &EntryRecord::Address2,  &EntryRecord::City,
        &EntryRecord::State,    &EntryRecord::ZipCode,   &EntryRecord::Tel1,
        &EntryRecord::Tel2,     &EntryRecord::FaxBeeper, &EntryRecord::EMail,
        &EntryRecord::Comments};
    return this->*fields[i];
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
    return AppendRecord(record, entry, why);
}

bool AppendRecord(QByteArray* records, const EntryRecord& entry, QString* why)
{
    const qsizetype old = records->size();
    qsizetype total = 0;
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        total += 2 + entry.field(i).size(); // one byte a character
    if (records->capacity() < old + total)
        records->reserve(std::max(old + total, 2 * records->capacity()));
    // Written straight into place, each text encoded where it goes.
    records->resize(old + total);
    char* out = records->data() + old;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const QString& text = entry.field(i);
        const qsizetype n = text.size();
        if (!TextCodec::encodeTo(text, out + 2)) {
            records->resize(old);
            *why = QStringLiteral("The %1 holds a character that cannot be stored: \"%2\".")
                       .arg(QLatin1String(FieldNames[i]), TextCodec::firstUnencodable(text));
            return false;
        }
        if (n > MaxTextBytes) {
            records->resize(old);
            *why = QStringLiteral("The %1 is too long to be stored: %2 characters, at most %3.")
                       .arg(QLatin1String(FieldNames[i]))
                       .arg(n)
                       .arg(MaxTextBytes);
            return false;
        }
        out[0] = char(n & 0xff);
        out[1] = char((n >> 8) & 0xff);
        out += 2 + n;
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
