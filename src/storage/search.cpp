#include "search.h"

#include "settings.h"

#include <algorithm>

QString FindText;
qint16 FoundFlags[MaxEntries + 1] = {};

const QString& SearchedField(const EntryRecord& entry, int choice)
{
    switch (choice) {
    case 0:
        return entry.FirstName;
    case 1:
        return entry.LastName;
    case 2:
        return entry.Address1; // the second line is never searched
    case 3:
        return entry.City;
    case 4:
        return entry.State;
    case 5:
        return entry.Tel1; // nor the other telephones
    case 6:
        return entry.EMail;
    default:
        return entry.Comments;
    }
}

bool EntryMatches(const EntryRecord& entry, const QString& text, const qint16 options[8])
{
    for (int k = 0; k < 8; ++k) {
        if (options[k] != 1)
            continue;
        const QString& field = SearchedField(entry, k);
        if (!field.isEmpty() && field.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

StoreResult SearchEntries(const QString& text)
{
    std::fill(std::begin(FoundFlags), std::end(FoundFlags), qint16(0));
    if (EntryCount == 0)
        return {};
    EntryFile file;
    if (StoreResult r = file.open(DataFileName()); !r)
        return r;
    for (int row = 1; row <= EntryCount; ++row) {
        if (StoreResult r = ReadEntry(file, EntryIndex[row].Offset); !r)
            return r;
        if (EntryMatches(CurrentEntry, text, FindOptions))
            FoundFlags[row] = -1;
    }
    return {};
}
