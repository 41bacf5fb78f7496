#pragma once

#include "storage/entrystore.h"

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
    // and reads the book, loading the index by `sortkey` (see LoadIndex).
    // Holds the lock until this goes or write() is done.
    StoreResult open(qint16 sortkey);
    bool isOpen() const { return m_lock != nullptr; }

    // The records the index shows (at most MaxEntries), in file order.
    const QList<EntryRecord>& listed() const { return m_listed; }
    // Whether whole records lie behind the index's end (1 when they do), and
    // the bytes at the end of the file that hold no whole record (as far as
    // the reading saw; write() tells them all).
    int unlisted() const { return m_unlisted; }
    qint64 damagedBytes() const { return m_damagedBytes; }

    // Writes the book anew: listed() without the rows in `removed` (0-based)
    // and in its order, then `added`, then the records behind the index's
    // end, byte for byte, copied in bounded blocks. Damaged bytes at the end
    // go to the damage file. Refuses the whole write when one of `added`
    // cannot be stored. The old records keep their bytes exactly. Lets go of
    // the lock when done.
    StoreResult write(const QSet<int>& removed, const QList<EntryRecord>& added);

private:
    std::unique_ptr<BookLock> m_lock;
    QList<EntryRecord> m_listed;
    int m_unlisted = 0;
    qint64 m_damagedBytes = 0;
};
