#pragma once

#include "storage/entrystore.h"

#include <QString>

// One line of the entry list, 100 characters: the name text in columns 1-40,
// the first telephone in 50-69 and the row number in 90-99. The name text
// begins with the sort text, so the list's order is the phone book's order.
QString ListLine(const IndexRow& row, int rowNumber, qint16 sortkey);

// The row number a list line leads back to: the digits of its last 11
// characters; 0 when there are none.
int ListLineRow(const QString& line);

// The tab (0 to 25 for A to Z, 26 for "...") a sort text is listed under.
int TabOfSortKey(const QString& sortKey);
