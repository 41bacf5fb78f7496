#include "entryfixture.h"

#include "testdir.h"

EntryRecord entryOf(const QStringList& fields)
{
    EntryRecord record;
    for (int i = 0; i < EntryRecord::FieldCount && i < fields.size(); ++i)
        record.field(i) = fields[i];
    return record;
}

QStringList fieldsOf(const EntryRecord& record)
{
    QStringList fields;
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        fields << record.field(i);
    return fields;
}

QByteArray numberedRecord(int i)
{
    const QByteArray n = QByteArray::number(i);
    // The comment grows with i modulo 7, so neighbouring records differ in size.
    return recordBytes({"Last" + n, "First" + n, "", "Street " + n, "", "Town", "ST", "0" + n,
                        "(0" + n.right(3) + ")555-" + n, "()", "()", "", QByteArray(i % 7, 'c')});
}

QByteArray numberedBook(int count)
{
    QByteArray book;
    for (int i = 1; i <= count; ++i)
        book += numberedRecord(i);
    return book;
}
