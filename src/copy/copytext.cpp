#include "copy/copytext.h"

namespace {

enum Part { First, Last, Middle, Address, Tel1, Tel2, Fax, EMail, Comments };

QString joined(const EntryRecord& e, const qint16 choices[9], QChar separator)
{
    const QString crlf = QStringLiteral("\r\n");
    const auto chosen = [choices](Part p) { return choices[p] == 1; };
    // A separator or line break goes in front of its part even when nothing
    // precedes it, so every part keeps its column or row.
    QString text;
    if (chosen(First))
        text += e.FirstName;
    if (chosen(Middle))
        text += separator + e.MiddleInitial;
    if (chosen(Last))
        text += separator + e.LastName;
    if (chosen(Address))
        text += crlf + e.Address1 + crlf + e.Address2 + crlf + e.City + separator + e.State +
                separator + e.ZipCode;
    if (chosen(Tel1))
        text += crlf + e.Tel1;
    if (chosen(Tel2))
        text += crlf + e.Tel2;
    if (chosen(Fax))
        text += crlf + e.FaxBeeper;
    if (chosen(EMail))
        text += crlf + e.EMail;
    if (chosen(Comments))
        text += crlf + e.Comments;
    return text;
}

} // namespace

QString LetterheadText(const EntryRecord& entry, const qint16 choices[9])
{
    return joined(entry, choices, u' ');
}

QString SpreadsheetText(const EntryRecord& entry, const qint16 choices[9])
{
    return joined(entry, choices, u'\t');
}
