#include "bulkappend.h"

StoreResult CheckEntry(const EntryRecord& record)
{
    QByteArray bytes;
    return EncodeEntry(record, &bytes);
}

StoreResult AppendEntries(const QList<EntryRecord>& records)
{
    QByteArray bytes;
    for (const EntryRecord& record : records) {
        QByteArray one;
        if (StoreResult r = EncodeEntry(record, &one); !r)
            return r;
        bytes.append(one);
    }
    if (bytes.isEmpty())
        return {};

    EntryFile file;
    if (StoreResult r = file.open(DataFileName()); !r)
        return r;
    return AppendRecordBytes(file, bytes,
                             records.size() == 1
                                 ? QStringLiteral("The entry")
                                 : QStringLiteral("The %1 entries").arg(records.size()));
}
