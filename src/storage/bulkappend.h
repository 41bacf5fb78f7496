#pragma once

#include "storage/entrystore.h"

#include <QList>

#include <functional>

// Changing many entries at once (the import of a contacts file): the book is
// written anew and replaces the old one in one step, so it is at every
// moment, a kill included, either the old book or the whole new one.

// Whether `record` can be stored: every text in code page 1252 and at most
// 32767 bytes long. The reason names the field, as AppendEntry does.
StoreResult CheckEntry(const EntryRecord& record);

// The phone book as a rewrite finds it, under its exclusive lock.
struct BookContents
{
    qint64 records = 0;      // whole records, those behind the index's end too
    int listed = 0;          // the first of them, as many as the index can hold
    qint64 damagedBytes = 0; // bytes behind the last whole record
};

// What a rewrite makes of the book: the listed records but those of the rows
// `dropped` (1 to BookContents::listed), in their order, then `added`, then
// the records behind the index's end. New records thus stay listed while
// there is room; nothing behind the index's end is lost.
struct BookChange
{
    QList<int> dropped;
    QList<EntryRecord> added;
    // Records already in the file's form (see AppendRecord), added behind
    // `added`: a caller that checked each record by encoding it need not
    // have it encoded again.
    QByteArray addedRecords;
};

// Decides the change from the book as it is under the lock (a limit on the
// number of entries is checked here, so two writers cannot both pass it). A
// failure is handed back as it is, and nothing is written.
using BookPlan = std::function<StoreResult(const BookContents& book, BookChange* change)>;

// Takes the book's exclusive lock, asks `plan` for the change and writes the
// book anew through a file without a name (or the temporary file) that is
// flushed to disk and renamed over the data file; the lock goes on with the
// new file, and is held from the plan to the rename. The old book is copied
// in bounded blocks. Damaged bytes at its end are moved to the damage file
// first (and taken back when nothing is written). A change of nothing writes
// nothing. On failure the book is unchanged, unless `fileChanged` is set:
// then the rename failed in a way that leaves it unknown whether the new book
// took the old one's place. On success `reason` may say that the folder could
// not be flushed. Does not reload the index; the bookChanged check is the
// plan's (CheckDataFile) where it matters.
StoreResult RewriteBook(const BookPlan& plan);

// Adds `records` behind the listed records of the book in one rewrite, all
// of them or none (refused when one of them cannot be stored, see
// CheckEntry). Does not reload the index.
StoreResult AppendEntries(const QList<EntryRecord>& records);
