#include "storage/search.h"

#include "storage/booklock.h"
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

namespace {

// What the last search ran on and what it left: the same search on the same
// file finds the same rows, whatever order the index was loaded in (its rows
// are in file order), so a sort with the "?" tab open does not read the book
// a second time.
struct LastSearch
{
    bool valid = false;
    QString text;
    qint16 options[8] = {};
    bool everyEntry = false;
    QString file;
    FileIdentity book;
    int count = 0;
    EntryRecord last;
    qint16 found[MaxEntries + 1] = {};

    bool matches(const QString& t) const
    {
        return valid && book == KnownBook && count == EntryCount && file == DataFileName() &&
               everyEntry == FindEveryEntry &&
               (FindEveryEntry || (text == t && std::equal(std::begin(options), std::end(options),
                                                           std::begin(FindOptions))));
    }
};
LastSearch g_lastSearch;

} // namespace

StoreResult SearchEntries(const QString& text)
{
    if (EntryCount > 0 && g_lastSearch.matches(text)) {
        // The file must still be the one the index stands for; if another
        // program changed it, this fails as the walk below would.
        if (StoreResult r = CheckBookUnchanged(); !r) {
            g_lastSearch.valid = false;
            std::fill(std::begin(FoundFlags), std::end(FoundFlags), qint16(0));
            return r;
        }
        std::copy(std::begin(g_lastSearch.found), std::end(g_lastSearch.found),
                  std::begin(FoundFlags));
        CurrentEntry = g_lastSearch.last;
        return {};
    }
    g_lastSearch.valid = false;
    std::fill(std::begin(FoundFlags), std::end(FoundFlags), qint16(0));
    if (EntryCount == 0)
        return {};
    // One walk through the file, record by record, and only the chosen
    // fields are decoded: the "?" tab runs this every time it is filled.
    const StoreResult result =
        ReadListedEntries([&](int row, const QByteArrayView(&fields)[EntryRecord::FieldCount]) {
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
    if (result) {
        g_lastSearch.text = text;
        std::copy(std::begin(FindOptions), std::end(FindOptions), g_lastSearch.options);
        g_lastSearch.everyEntry = FindEveryEntry;
        g_lastSearch.file = DataFileName();
        g_lastSearch.book = KnownBook;
        std::copy(std::begin(FoundFlags), std::end(FoundFlags), std::begin(g_lastSearch.found));
        g_lastSearch.count = EntryCount;
        g_lastSearch.last = CurrentEntry;
        g_lastSearch.valid = g_lastSearch.book.known;
    }
    return result;
}
