#pragma once

#include <QtGlobal>

#include <vector>

// The rows of the index in the order their lines take in the list, for each
// sort order, made ahead of time at idle moments. A change of order, a tab
// or a search then lists its lines in that order without sorting them: the
// lines of any part of the book keep the order they have among all of them.
namespace SortedRows {

// Rows 1 to EntryCount in the order of their list lines under `sortkey`,
// when made for the index as it is now (the same rows, read from the same
// file) and the list's collation; null otherwise.
const std::vector<qint16>* find(qint16 sortkey);

// Makes the order of one sortkey not made yet for the index as it is,
// `first` before the others. False when there is nothing left to make (all
// are made, or the book has changed since the index was read).
bool makeNext(qint16 first);

// Whether every order is made, or can no longer be, for the index as it is.
bool done();

} // namespace SortedRows
