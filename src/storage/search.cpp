#include "storage/search.h"

#include "storage/settings.h"
#include "storage/textcodec.h"

#include <algorithm>

QString FindText;
bool FindEveryEntry = false;
qint16 FoundFlags[MaxEntries + 1] = {};

int SearchedField(int choice)
{
    // First name, last name, the first address line only, city, state, the
    // first telephone only, e-mail, comments.
    static constexpr int Fields[8] = {1, 0, 3, 5, 6, 8, 11, 12};
    return Fields[choice];
}

static bool fieldMatches(const QString& field, const QString& text)
{
    return !field.isEmpty() && field.contains(text, Qt::CaseInsensitive);
}

bool EntryMatches(const EntryRecord& entry, const QString& text, const qint16 options[8])
{
    for (int k = 0; k < 8; ++k)
        if (options[k] == 1 && fieldMatches(entry.field(SearchedField(k)), text))
            return true;
    return false;
}

StoreResult SearchEntries(const QString& text)
{
    std::fill(std::begin(FoundFlags), std::end(FoundFlags), qint16(0));
    if (EntryCount == 0)
        return {};
    // One walk through the file, record by record, and only the chosen
    // fields are decoded: the "?" tab runs this every time it is filled.
    return ReadListedEntries([&](int row, const QByteArrayView(&fields)[EntryRecord::FieldCount]) {
        if (FindEveryEntry)
            FoundFlags[row] = -1;
        for (int k = 0; k < 8 && !FindEveryEntry; ++k) {
            if (FindOptions[k] != 1)
                continue;
            if (fieldMatches(TextCodec::decode(fields[SearchedField(k)]), text)) {
                FoundFlags[row] = -1;
                break;
            }
        }
        // Like a reader of every record, the search leaves the last one in
        // CurrentEntry.
        if (row == EntryCount)
            for (int i = 0; i < EntryRecord::FieldCount; ++i)
                CurrentEntry.field(i) = TextCodec::decode(fields[i]);
    });
}
