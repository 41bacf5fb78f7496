#include "mainwindow/listline.h"

#include <algorithm>

namespace {

// Writes `parts` one after another into `width` columns of `line` from
// column `column` (1-based), cutting what does not fit.
void writeAt(QString& line, int column, int width, std::initializer_list<QStringView> parts)
{
    QChar* out = line.data() + column - 1;
    qsizetype room = width;
    for (QStringView part : parts) {
        const qsizetype n = std::min(room, part.size());
        std::copy_n(part.data(), n, out);
        out += n;
        room -= n;
    }
}

} // namespace

// Written in place into one line of blanks: the list is refilled with a
// line for every entry each time a tab opens or the order changes.
QString ListLine(const IndexRow& row, int rowNumber, qint16 sortkey)
{
    static const QString Blanks(100, u' ');
    QString line = Blanks;
    line.detach(); // a copy of the blanks, written in place below
    switch (sortkey) {
    case 0:
        writeAt(line, 1, 40, {row.SortKey, u", ", row.FirstName});
        break;
    case 1:
        writeAt(line, 1, 40, {row.SortKey, u" ", row.LastName});
        break;
    default:
        writeAt(line, 1, 40,
                {QStringView(row.SortKey).left(15), u" -- ", row.FirstName, u" ", row.LastName});
        break;
    }
    writeAt(line, 50, 20, {row.Tel1});
    // The row number's digits, without a string of their own.
    char16_t digits[12];
    char16_t* end = digits + 12;
    char16_t* d = end;
    for (unsigned v = unsigned(std::max(rowNumber, 0)); d == end || v != 0; v /= 10)
        *--d = char16_t(u'0' + v % 10);
    writeAt(line, 90, 10, {QStringView(d, end)});
    return line;
}

int ListLineRow(const QString& line)
{
    int row = 0;
    for (QChar c : line.right(11)) {
        if (c >= u'0' && c <= u'9') {
            row = row * 10 + (c.unicode() - u'0');
            if (row > 99999)
                return 0;
        }
    }
    return row;
}

int TabOfSortKey(const QString& sortKey)
{
    // Only a to z upper-case onto A to Z; accented letters, digits and
    // punctuation go under "...", as does an empty sort text.
    const char16_t c = sortKey.isEmpty() ? u' ' : sortKey.at(0).unicode();
    const char16_t upper = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    return (upper >= u'A' && upper <= u'Z') ? int(upper - u'A') : 26;
}
