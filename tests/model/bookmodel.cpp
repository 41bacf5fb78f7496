#include "bookmodel.h"

#include <QList>

#include <algorithm>

namespace Cp1252 {

namespace {
// Bytes 80 to 9F; every other byte is the character of its own number.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};
} // namespace

QChar charOf(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(High[byte - 0x80]);
    return QChar(char16_t(byte));
}

int byteOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (High[i] == u)
            return 0x80 + i;
    return -1;
}

bool holds(const QString& text)
{
    return firstMissing(text).isEmpty();
}

QByteArray bytes(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* to = out.data();
    for (QChar c : text) {
        const int b = byteOf(c);
        Q_ASSERT(b >= 0);
        *to++ = char(b);
    }
    return out;
}

QString text(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out.append(charOf(static_cast<unsigned char>(b)));
    return out;
}

QString firstMissing(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (byteOf(text.at(i)) >= 0)
            continue;
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        return text.mid(i, pair ? 2 : 1);
    }
    return QString();
}

} // namespace Cp1252

static void appendRecord(QByteArray& out, const Record& record)
{
    for (const QString& field : record) {
        const QByteArray b = Cp1252::bytes(field);
        out.append(char(b.size() & 0xff));
        out.append(char((b.size() >> 8) & 0xff));
        out.append(b);
    }
}

QByteArray recordBytes(const Record& record)
{
    QByteArray out;
    appendRecord(out, record);
    return out;
}

bool parseDataFile(const QByteArray& bytes, std::vector<Record>* records, QString* why)
{
    records->clear();
    qsizetype at = 0;
    while (at < bytes.size()) {
        Record r;
        for (int f = 0; f < FieldCount; ++f) {
            if (at + 2 > bytes.size()) {
                *why = QStringLiteral("record %1 is cut short in the length of text %2")
                           .arg(records->size() + 1)
                           .arg(f + 1);
                return false;
            }
            const int length = qint16(quint16(static_cast<unsigned char>(bytes[at])) |
                                      quint16(static_cast<unsigned char>(bytes[at + 1]) << 8));
            at += 2;
            if (length < 0 || at + length > bytes.size()) {
                *why = QStringLiteral("record %1 has text %2 of length %3 at byte %4")
                           .arg(records->size() + 1)
                           .arg(f + 1)
                           .arg(length)
                           .arg(at - 1);
                return false;
            }
            r[size_t(f)] = Cp1252::text(bytes.mid(at, length));
            at += length;
        }
        records->push_back(r);
    }
    return true;
}

void splitTelephone(const QString& stored, QString* area, QString* number)
{
    // Positions from 1: the first character is passed over.
    int p = 5;
    for (int pos = 2; pos <= 4; ++pos) {
        if (pos <= stored.size() && stored.at(pos - 1) == u')') {
            p = pos;
            break;
        }
    }
    *area = stored.mid(1, p - 2);
    *number = stored.size() > p ? stored.right(stored.size() - p) : QString();
}

QString paragraphs(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out.append(QChar::ParagraphSeparator);
        } else {
            out.append(c);
        }
    }
    return out;
}

QString withCrLf(const QString& text)
{
    QString out = paragraphs(text);
    out.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return out;
}

static QList<char32_t> folded(const QString& text)
{
    QList<char32_t> out;
    for (char32_t c : text.toUcs4())
        out.append(QChar::toCaseFolded(c));
    return out;
}

bool containsFolded(const QString& field, const QString& text)
{
    const QList<char32_t> f = folded(field);
    const QList<char32_t> t = folded(text);
    return std::search(f.begin(), f.end(), t.begin(), t.end()) != f.end() || t.isEmpty();
}

ListTicks defaultListTicks()
{
    ListTicks t{};
    t[0] = t[1] = t[2] = t[7] = true;
    return t;
}

QByteArray BookModel::fileBytes() const
{
    qsizetype size = 0;
    for (const Record& r : records)
        for (const QString& field : r)
            size += 2 + field.size();
    QByteArray out;
    out.reserve(size);
    for (const Record& r : records)
        appendRecord(out, r);
    return out;
}

QString BookModel::sortKeyOf(const Record& r) const
{
    switch (sortkey) {
    case 1:
        return r[FirstName];
    case 2:
        return r[City];
    case 3:
        return r[State];
    case 4:
        return r[ZipCode];
    case 5:
        return r[Tel1];
    case 6:
        return r[Comments];
    default:
        return r[LastName];
    }
}

int BookModel::tabOf(const QString& sortKey)
{
    QChar c = sortKey.isEmpty() ? QChar(u' ') : sortKey.at(0);
    if (c >= u'a' && c <= u'z')
        c = QChar(char16_t(c.unicode() - 32));
    return c >= u'A' && c <= u'Z' ? c.unicode() - u'A' : 26;
}

static void writeAt(QString& line, int column, int width, const QString& text)
{
    const int start = column - 1;
    const int n = int(std::min<qsizetype>({qsizetype(width), text.size(), line.size() - start}));
    for (int i = 0; i < n; ++i)
        line[start + i] = text.at(i);
}

QString BookModel::listLine(int row) const
{
    const Record& r = records[size_t(row - 1)];
    const QString key = sortKeyOf(r);
    QString name;
    if (sortkey == 0)
        name = key + QStringLiteral(", ") + r[FirstName];
    else if (sortkey == 1)
        name = key + u' ' + r[LastName];
    else
        name = key.left(15) + QStringLiteral(" -- ") + r[FirstName] + u' ' + r[LastName];
    QString line(100, u' ');
    writeAt(line, 1, 40, name);
    writeAt(line, 50, 20, r[Tel1]);
    writeAt(line, 90, 10, QString::number(row));
    return line;
}

bool BookModel::matches(const Record& r, const QString& text) const
{
    static constexpr Field Searched[8] = {FirstName, LastName, Address1, City,
                                          State,     Tel1,     EMail,    Comments};
    for (int k = 0; k < 8; ++k) {
        const QString& field = r[Searched[k]];
        if (findOptions[size_t(k)] == 1 && !field.isEmpty() && containsFolded(field, text))
            return true;
    }
    return false;
}

void BookModel::fill()
{
    listed.clear();
    shownRow = 0;
    shown = Record();
    if (tab == NoTab)
        return;
    for (int row = 1; row <= listedRecords(); ++row) {
        const Record& r = records[size_t(row - 1)];
        const bool in =
            tab == SearchTab ? everyEntry || matches(r, findText) : tabOf(sortKeyOf(r)) == tab;
        if (in)
            listed << listLine(row);
    }
}

void BookModel::gatherTab(int t)
{
    tab = t == tab ? NoTab : t;
    fill();
}

int rowOfLine(const QString& line)
{
    int row = 0;
    for (QChar c : line.right(11))
        if (c.isDigit())
            row = row * 10 + c.digitValue();
    return row;
}

QString copyText(const Record& r, const std::array<int, 9>& options, int format)
{
    const QString sep = format == 2 ? QStringLiteral("\t") : QStringLiteral(" ");
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    if (options[0] == 1)
        t += r[FirstName];
    if (options[2] == 1)
        t += sep + r[MiddleInitial];
    if (options[1] == 1)
        t += sep + r[LastName];
    if (options[3] == 1)
        t += crlf + r[Address1] + crlf + r[Address2] + crlf + r[City] + sep + r[State] + sep +
             r[ZipCode];
    if (options[4] == 1)
        t += crlf + r[Tel1];
    if (options[5] == 1)
        t += crlf + r[Tel2];
    if (options[6] == 1)
        t += crlf + r[FaxBeeper];
    if (options[7] == 1)
        t += crlf + r[EMail];
    if (options[8] == 1)
        t += crlf + r[Comments];
    return t;
}

namespace {

const QString Dashes(80, u'-');

const char* const ListCaptions[12] = {
    "First Name", "Last Name",   "Address (Line 1)", "Address (Line 2)", "City",   "State",
    "ZipCode",    "Telephone 1", "Telephone 2",      "Fax/Beeper",       "E-Mail", "Comments"};
constexpr Field ListFieldOf[12] = {FirstName, LastName, Address1, Address2,  City,  State,
                                   ZipCode,   Tel1,     Tel2,     FaxBeeper, EMail, Comments};

} // namespace

QStringList headerLines(const QDateTime& at, bool listView, const ListTicks& ticks)
{
    const QString title = QStringLiteral("AW's Quintabell %1-%2-%3 %4:%5:%6")
                              .arg(at.date().month(), 2, 10, QChar(u'0'))
                              .arg(at.date().day(), 2, 10, QChar(u'0'))
                              .arg(at.date().year(), 4, 10, QChar(u'0'))
                              .arg(at.time().hour(), 2, 10, QChar(u'0'))
                              .arg(at.time().minute(), 2, 10, QChar(u'0'))
                              .arg(at.time().second(), 2, 10, QChar(u'0'));
    // Half a column goes to the even one.
    const int twice = 80 - int(title.size());
    int column = twice / 2;
    if (twice % 2 != 0 && column % 2 != 0)
        ++column;
    QString titleLine(80, u' ');
    writeAt(titleLine, column, 80, title);
    QStringList lines{Dashes, titleLine, Dashes};
    if (listView) {
        QString captions(80, u' ');
        int start = 1;
        for (int i = 0; i < 12; ++i) {
            if (!ticks[size_t(i)])
                continue;
            writeAt(captions, start, 15, QLatin1String(ListCaptions[i]));
            start += 20;
        }
        lines << captions << Dashes;
    }
    return lines;
}

QStringList longViewLines(const Record& r)
{
    const QString indent(10, u' ');
    return {QString(),
            QStringLiteral("Name      ") + (r[FirstName] + u' ' + r[LastName]).left(70),
            QStringLiteral("Address:  ") + r[Address1].left(70),
            indent + r[Address2].left(70),
            indent + (r[City] + u',' + r[State] + u' ' + r[ZipCode]).left(70),
            QStringLiteral("Tel1:     ") + r[Tel1],
            QStringLiteral("Tel2:     ") + r[Tel2],
            QStringLiteral("Fax/Beep: ") + r[FaxBeeper],
            QStringLiteral("E-Mail:   ") + r[EMail],
            QStringLiteral("Comments: ") + r[Comments],
            QString(),
            QStringLiteral("---")};
}

QString listViewLine(const Record& r, const ListTicks& ticks)
{
    QStringList values;
    for (int i = 0; i < 12; ++i)
        if (ticks[size_t(i)])
            values << r[ListFieldOf[i]];
    QString line(80, u' ');
    static constexpr int Start[4] = {1, 21, 41, 61};
    for (int c = 0; c < int(values.size()) && c < 4; ++c) {
        QString v = values[c];
        if (c == 3) {
            const qsizetype cr = v.indexOf(u'\r');
            if (cr >= 0)
                v.truncate(cr);
        }
        writeAt(line, Start[c], c == 3 ? 14 : 16, v);
    }
    return line;
}

QByteArray printFileBytes(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += Cp1252::bytes(line) + "\r\n";
    return out;
}
