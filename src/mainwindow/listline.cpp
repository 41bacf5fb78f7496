#include "listline.h"

namespace {

void writeAt(QString& line, int column, int width, const QString& text)
{
    const QString cut = text.left(width);
    line.replace(column - 1, cut.size(), cut);
}

} // namespace

QString ListLine(const IndexRow& row, int rowNumber, qint16 sortkey)
{
    QString name;
    switch (sortkey) {
    case 0:
        name = row.SortKey + QStringLiteral(", ") + row.FirstName;
        break;
    case 1:
        name = row.SortKey + u' ' + row.LastName;
        break;
    default:
        name = row.SortKey.left(15) + QStringLiteral(" -- ") + row.FirstName + u' ' + row.LastName;
        break;
    }
    QString line(100, u' ');
    writeAt(line, 1, 40, name);
    writeAt(line, 50, 20, row.Tel1);
    writeAt(line, 90, 10, QString::number(rowNumber));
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
