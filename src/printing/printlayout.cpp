#include "printing/printlayout.h"

#include <cmath>

namespace {

// Writes at most `count` characters of `text` over `line` from column
// `column` (from 1) on; the line keeps its length.
void writeAt(QString& line, int column, const QString& text, int count)
{
    const int start = column - 1;
    if (start < 0 || start >= line.size())
        return;
    const int n = int(qMin<qsizetype>(qMin<qsizetype>(count, text.size()), line.size() - start));
    line.replace(start, n, text.left(n));
}

QString blankLine()
{
    return QString(PrintWidth, u' ');
}

// Four columns, 20 apart.
constexpr int MaxColumns = 4;
constexpr int ColumnStep = 20;

} // namespace

PrintFields PrintFieldsOf(const EntryRecord& e)
{
    return {e.FirstName, e.LastName, e.Address1, e.Address2,  e.City,  e.State,
            e.ZipCode,   e.Tel1,     e.Tel2,     e.FaxBeeper, e.EMail, e.Comments};
}

QString DashLine()
{
    return QString(PrintWidth, u'-');
}

QString TitleLine(const QDateTime& now)
{
    const QString title = QStringLiteral("AW's Quintabell ") +
                          now.date().toString(QStringLiteral("MM-dd-yyyy")) + u' ' +
                          now.time().toString(QStringLiteral("HH:mm:ss"));
    // Halves go to the even column, as the title's 22.5 goes to 22.
    const int column = int(std::nearbyint((PrintWidth - title.size()) / 2.0));
    QString line = blankLine();
    writeAt(line, column, title, int(title.size()));
    return line;
}

QStringList HeaderLines(const QDateTime& now, qint16 style, const ListTicks& ticks)
{
    QStringList lines{DashLine(), TitleLine(now), DashLine()};
    if (style == 2)
        lines << ListCaptionLines(ticks);
    return lines;
}

QStringList LongEntryLines(const PrintFields& f)
{
    const QString indent(10, u' ');
    return {
        QString(),
        QStringLiteral("Name      ") + (f[0] + u' ' + f[1]).left(70),
        QStringLiteral("Address:  ") + f[2].left(70),
        indent + f[3].left(70),
        indent + (f[4] + u',' + f[5] + u' ' + f[6]).left(70),
        QStringLiteral("Tel1:     ") + f[7],
        QStringLiteral("Tel2:     ") + f[8],
        QStringLiteral("Fax/Beep: ") + f[9],
        QStringLiteral("E-Mail:   ") + f[10],
        QStringLiteral("Comments: ") + f[11],
        QString(),
        QStringLiteral("---"),
    };
}

QStringList ListCaptionLines(const ListTicks& ticks)
{
    QString line = blankLine();
    int column = 1;
    for (int i = 0; i < ListFieldCount; ++i) {
        if (ticks[i] != 1)
            continue;
        writeAt(line, column, ListFieldCaption(i), 15);
        column += ColumnStep;
    }
    return {line, DashLine()};
}

QString ListEntryLine(const ListTicks& ticks, const PrintFields& fields)
{
    QStringList values;
    for (int i = 0; i < ListFieldCount; ++i)
        if (ticks[i] == 1)
            values << fields[i];
    QString line = blankLine();
    for (int c = 0; c < MaxColumns - 1 && c < values.size(); ++c)
        writeAt(line, 1 + c * ColumnStep, values[c], 16);
    if (values.size() >= MaxColumns) {
        // The last column shows the first line of a text that has several.
        const QString& value = values[MaxColumns - 1];
        const qsizetype cr = value.indexOf(u'\r');
        writeAt(line, 1 + (MaxColumns - 1) * ColumnStep, cr < 0 ? value : value.left(cr), 14);
    }
    return line;
}

QString PageWarningText(const QString& runText, int entries)
{
    // Halves are shown as they are: 1.5 for 3 entries, 4 for 8.
    const QString pages = entries % 2 == 0 ? QString::number(entries / 2)
                                           : QString::number(entries / 2) + QStringLiteral(".5");
    return runText + pages + QStringLiteral(" pages.\r\rDo you wish to continue?");
}
