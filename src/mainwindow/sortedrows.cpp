#include "mainwindow/sortedrows.h"

#include "mainwindow/entrylist.h"
#include "mainwindow/listline.h"
#include "storage/entrystore.h"

#include <QStringList>

#include <array>
#include <optional>

namespace SortedRows {

namespace {

constexpr int Orders = 7; // the sortkeys 0 to 6

struct Made
{
    qint64 generation = -1;
    QString locale;
    bool stopped = false; // the book changed: nothing more for this index
    std::array<std::optional<std::vector<qint16>>, Orders> rows;
};
Made g_made;

// Forgets what was made for another index or another collation.
void follow()
{
    const qint64 generation = IndexGeneration();
    const QString locale = EntryList::collationLocale().bcp47Name();
    if (g_made.generation != generation || g_made.locale != locale) {
        g_made = Made();
        g_made.generation = generation;
        g_made.locale = locale;
    }
}

} // namespace

const std::vector<qint16>* find(qint16 sortkey)
{
    follow();
    if (sortkey < 0 || sortkey >= Orders || !g_made.rows[size_t(sortkey)])
        return nullptr;
    const std::vector<qint16>& rows = *g_made.rows[size_t(sortkey)];
    return qsizetype(rows.size()) == EntryCount ? &rows : nullptr;
}

bool done()
{
    follow();
    if (g_made.stopped)
        return true;
    for (const auto& rows : g_made.rows)
        if (!rows)
            return false;
    return true;
}

bool makeNext(qint16 first)
{
    if (done())
        return false;
    int key = first >= 0 && first < Orders && !g_made.rows[size_t(first)] ? first : -1;
    for (int k = 0; key < 0 && k < Orders; ++k)
        if (!g_made.rows[size_t(k)])
            key = k;

    // The lines exactly as the list would be filled with them, ordered as
    // the list orders them; the rows are read back from their ends.
    QStringList texts;
    if (!ReadSortTexts(qint16(key), &texts) || texts.size() != EntryCount) {
        g_made.stopped = true;
        return false;
    }
    QStringList lines;
    lines.reserve(EntryCount);
    for (int row = 1; row <= EntryCount; ++row) {
        IndexRow r = EntryIndex[row];
        r.SortKey = texts[row - 1];
        lines << ListLine(r, row, qint16(key));
    }
    texts.clear();
    EntryList::orderLines(lines);
    std::vector<qint16> rows;
    rows.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        rows.push_back(qint16(ListLineRow(line)));
    g_made.rows[size_t(key)] = std::move(rows);
    return !done();
}

} // namespace SortedRows
