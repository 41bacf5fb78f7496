#include "storage/bookwrite.h"

#include "storage/bulkappend.h"

StoreResult BookRewrite::open(qint16 sortkey)
{
    m_lock = std::make_unique<BookLock>(BookLock::Exclusive);
    if (StoreResult r = m_lock->result(); !r) {
        m_lock.reset();
        return r;
    }
    // Under the exclusive lock just taken, which the reading shares: record
    // by record, and no further than the index reaches.
    m_listed.clear();
    StoreResult r = LoadIndex(sortkey);
    if (r) {
        m_listed.reserve(EntryCount);
        r = ReadListedEntries([this](int, const QByteArrayView (&fields)[EntryRecord::FieldCount]) {
            m_listed.append(DecodeRecord(fields));
        });
    }
    if (!r) {
        m_lock.reset();
        return r;
    }
    m_unlisted = UnlistedRecords;
    m_damagedBytes = DamagedBytes;
    return {};
}

StoreResult BookRewrite::write(const QSet<int>& removed, const QList<EntryRecord>& added)
{
    if (!m_lock)
        return StoreResult::failure(QStringLiteral("The phone book was not read before writing."));
    // The one rewrite of the book, within the lock held since the reading.
    const StoreResult r = RewriteBook([&](const BookContents& book, BookChange* change) {
        if (book.listed != m_listed.size())
            return StoreResult::failure(
                QStringLiteral("The phone book %1 changed while it was locked.")
                    .arg(DataFileName()));
        m_damagedBytes = book.damagedBytes;
        for (int row : removed)
            change->dropped.append(row + 1);
        change->added = added;
        return StoreResult();
    });
    m_lock.reset();
    return r;
}
