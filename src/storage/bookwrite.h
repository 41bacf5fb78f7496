#pragma once

#include "entrystore.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <memory>

// Writing the phone book anew in one step, for the converter: the records it
// holds now, minus some, plus new ones, all or nothing, under the book's
// exclusive lock held from the reading to the rename. Records behind the
// index's end are kept as they are, behind the new ones.
class BookRewrite
{
public:
    BookRewrite() = default;
    BookRewrite(const BookRewrite&) = delete;
    BookRewrite& operator=(const BookRewrite&) = delete;

    // Takes the exclusive lock (the data file is made, empty, when missing)
    // and reads the book. Holds the lock until this goes or write() is done.
    StoreResult open();
    bool isOpen() const { return m_lock != nullptr; }

    // The records the index shows (at most MaxEntries), in file order.
    const QList<EntryRecord>& listed() const { return m_listed; }
    // Whole records behind the index's end, and the bytes at the end of the
    // file that hold no whole record.
    int unlisted() const { return m_unlisted; }
    qint64 damagedBytes() const { return m_data.size() - m_goodEnd; }

    // Writes the book anew: listed() without the rows in `removed` (0-based)
    // and in its order, then `added`, then the records behind the index's
    // end, byte for byte. Damaged bytes at the end go to the damage file.
    // Refuses the whole write when one of `added` cannot be stored. The old
    // records keep their bytes exactly. Lets go of the lock when done.
    StoreResult write(const QSet<int>& removed, const QList<EntryRecord>& added);

private:
    std::unique_ptr<BookLock> m_lock;
    QByteArray m_data;
    QList<EntryRecord> m_listed;
    QList<QByteArrayView> m_listedBytes; // each listed record's bytes in m_data
    qsizetype m_listedEnd = 0;
    qsizetype m_goodEnd = 0;
    int m_unlisted = 0;
};
