#pragma once

#include "entrystore.h"

#include <QList>

// Adding many entries at once, for the import of a contacts file: the book
// gets all of them or none.

// Whether `record` can be stored: every text in code page 1252 and at most
// 32767 bytes long. The reason names the field, as AppendEntry does.
StoreResult CheckEntry(const EntryRecord& record);

// Appends `records` at the end of the data file in one write and flushes it
// to disk. A write that fails part-way is cut back, so the file keeps exactly
// its old records. Damaged bytes at the end of the file are first moved to
// the damage file, so nothing is written behind them. Refuses the whole lot when one record cannot be stored (see
// CheckEntry). Does not reload the index.
StoreResult AppendEntries(const QList<EntryRecord>& records);
