#include "platform/widgets/printerlines.h"

#include <QRegularExpression>

namespace {

QString withoutTrailingSpaces(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.left(end);
}

// Measured widths are sums of fractions: a line of exactly the page's width
// must not be taken for a wider one.
constexpr qreal Slack = 1e-6;

} // namespace

QStringList PaperLines(const QString& text, qreal pageWidth, const TextWidth& width)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const qreal limit = pageWidth + Slack * qMax<qreal>(1, pageWidth);
    QStringList lines;
    for (QString rest : text.split(lineBreak)) {
        const qsizetype before = lines.size();
        while (width(withoutTrailingSpaces(rest)) > limit) {
            // The longest start of the line that fits, found by halving; at
            // least one character, or a page narrower than one would never
            // get past it.
            qsizetype fits = 1;
            qsizetype tooWide = rest.size();
            while (tooWide - fits > 1) {
                const qsizetype mid = fits + (tooWide - fits) / 2;
                if (width(rest.left(mid)) <= limit)
                    fits = mid;
                else
                    tooWide = mid;
            }
            // A character made of two code units stays whole.
            if (rest.at(fits).isLowSurrogate() && rest.at(fits - 1).isHighSurrogate())
                fits += fits == 1 ? 1 : -1;
            lines << rest.left(fits);
            rest.remove(0, fits);
        }
        if (!rest.isEmpty() || lines.size() == before)
            lines << rest;
    }
    return lines;
}
