#pragma once

#include "storage/entrystore.h"

#include <QString>
#include <QtGlobal>

// The two clipboard layouts of an entry. `choices` are the nine parts in the
// order of the copy dialog's boxes (first name, last name, middle initial,
// full address, telephone 1, telephone 2, fax/beeper, e-mail, comments);
// 1 copies a part. Lines are joined by CR LF, with none at the end, and the
// fields are copied exactly as stored.

// Parts of one line separated by spaces, for a letter.
QString LetterheadText(const EntryRecord& entry, const qint16 choices[9]);

// Parts of one line separated by tabs, so a spreadsheet puts them in cells.
QString SpreadsheetText(const EntryRecord& entry, const qint16 choices[9]);
