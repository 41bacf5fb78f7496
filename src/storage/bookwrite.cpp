#include "bookwrite.h"

#include "textcodec.h"

StoreResult BookRewrite::open()
{
    m_lock = std::make_unique<BookLock>(BookLock::Exclusive);
    if (StoreResult r = m_lock->result(); !r) {
        m_lock.reset();
        return r;
    }
    // Shares the exclusive lock just taken.
    if (StoreResult r = ReadDataFile(&m_data); !r) {
        m_lock.reset();
        return r;
    }
    m_listed.clear();
    m_listedBytes.clear();
    m_unlisted = 0;
    QByteArrayView fields[EntryRecord::FieldCount];
    qsizetype pos = 0;
    while (pos < m_data.size() && RecordFieldsAt(m_data, qint32(pos + 1), fields)) {
        const QByteArrayView& last = fields[EntryRecord::FieldCount - 1];
        const qsizetype end = (last.data() - m_data.constData()) + last.size();
        if (m_listed.size() < MaxEntries) {
            EntryRecord record;
            for (int i = 0; i < EntryRecord::FieldCount; ++i)
                record.field(i) = TextCodec::decode(fields[i]);
            m_listed.append(record);
            m_listedBytes.append(QByteArrayView(m_data.constData() + pos, end - pos));
            m_listedEnd = end;
        } else {
            ++m_unlisted;
        }
        pos = end;
    }
    if (m_listed.isEmpty())
        m_listedEnd = 0;
    m_goodEnd = pos;
    return {};
}

StoreResult BookRewrite::write(const QSet<int>& removed, const QList<EntryRecord>& added)
{
    if (!m_lock)
        return StoreResult::failure(QStringLiteral("The phone book was not read before writing."));
    QByteArray records;
    records.reserve(m_data.size());
    for (qsizetype i = 0; i < m_listed.size(); ++i) {
        if (!removed.contains(int(i)))
            records.append(m_listedBytes.at(i));
    }
    for (const EntryRecord& record : added) {
        QByteArray one;
        if (StoreResult r = EncodeEntry(record, &one); !r)
            return r;
        records.append(one);
    }
    records.append(m_data.constData() + m_listedEnd, m_goodEnd - m_listedEnd);
    StoreResult r = ReplaceLockedDataFile(*m_lock, records, m_data.mid(m_goodEnd),
                                          QStringLiteral("The phone book could not be written"));
    m_lock.reset();
    return r;
}
