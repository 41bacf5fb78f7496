#pragma once

#include "storage/entrystore.h"

#include <QString>

// The search over all entries: which rows hold a text in one of the chosen
// fields, without regard to case.

// The text of the last search; empty until the first one.
extern QString FindText;
// The last search was for every entry, whatever its text and the find
// options: "Complete" of the print dialog gathers them all into the "?" tab.
// The next search of the find dialog clears it.
extern bool FindEveryEntry;
// One flag per EntryIndex row: -1 marks a match, 0 none. Element 0 is unused.
extern qint16 FoundFlags[MaxEntries + 1];

// The field (file order, 0 to 12) that choice k (0 to 7 of FindOptions)
// searches.
int SearchedField(int choice);

// True when `entry` holds `text` in a field that `options` choose (value 1).
bool EntryMatches(const EntryRecord& entry, const QString& text, const qint16 options[8]);

// Marks in FoundFlags the rows whose entry matches `text` in a field chosen by
// FindOptions, or every row while FindEveryEntry is set. Reads every entry;
// CurrentEntry holds the last one afterwards.
StoreResult SearchEntries(const QString& text);
