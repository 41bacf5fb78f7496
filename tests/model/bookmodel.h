#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

// An account of the phone book kept apart from the program: written from the
// data file's format and from what each window is documented to do, never by
// calling the program's own code. The random test holds the program to it.

// Code page 1252, from its published table. The five bytes it leaves open
// (81, 8D, 8F, 90, 9D) stand for the control characters of the same number.
namespace Cp1252 {
QChar charOf(unsigned char byte);
// The byte of `c`, or -1 when the code page has none.
int byteOf(QChar c);
bool holds(const QString& text);
// The bytes of a text it holds.
QByteArray bytes(const QString& text);
QString text(const QByteArray& bytes);
// The first character of `text` (a surrogate pair as one) it cannot hold;
// empty when there is none.
QString firstMissing(const QString& text);
} // namespace Cp1252

enum Field {
    LastName,
    FirstName,
    MiddleInitial,
    Address1,
    Address2,
    City,
    State,
    ZipCode,
    Tel1,
    Tel2,
    FaxBeeper,
    EMail,
    Comments,
    FieldCount
};

// One entry: its thirteen texts in file order.
using Record = std::array<QString, FieldCount>;

// A record in the data file's format: per text a 16-bit signed little-endian
// byte count, then the bytes.
QByteArray recordBytes(const Record& record);
// The records of a data file; false, with the reason, when the bytes are not
// whole records.
bool parseDataFile(const QByteArray& bytes, std::vector<Record>* records, QString* why);

// A stored telephone text split into its two boxes: the area code ends at
// the first ")" at position 2, 3 or 4 (from 1), else behind position 4.
void splitTelephone(const QString& stored, QString* area, QString* number);

// How a multi-line box holds a text: every line break (CR LF, CR or LF) is
// one paragraph separator.
QString paragraphs(const QString& text);
// The comments a multi-line box gives back for `text`: its line breaks as CR LF.
QString withCrLf(const QString& text);

// The case-insensitive substring test of the search: both texts folded by
// Unicode's simple case folding, character by character.
bool containsFolded(const QString& field, const QString& text);

// The most bytes a text of the data file holds.
constexpr int FieldByteLimit = 32767;
// The most entries the program lists; records behind them stay in the file.
constexpr int ListedLimit = 3060;

constexpr int NoTab = 28;
constexpr int SearchTab = 27;

// The list fields of the print dialog's "List Options", in field order.
using ListTicks = std::array<bool, 12>;
ListTicks defaultListTicks();

struct BookModel
{
    std::vector<Record> records; // row i + 1
    int sortkey = 0;
    int tab = NoTab;
    // The list as it was last filled (in row order) and the entry on the
    // card (row 0: none).
    QStringList listed;
    int shownRow = 0;
    Record shown;
    QString findText;
    // The "?" tab holds every entry: "Complete" printed last, not a search.
    bool everyEntry = false;
    std::array<int, 8> findOptions{1, 1, 0, 0, 0, 0, 0, 0};
    std::array<int, 8> savedFindOptions{1, 1, 0, 0, 0, 0, 0, 0};
    std::array<int, 9> copyOptions{1, 1, 1, 1, 1, 0, 0, 0, 0};
    int copyFormat = 1;

    QByteArray fileBytes() const;
    // The records the program lists: the first ListedLimit of the file.
    int listedRecords() const { return int(std::min<size_t>(records.size(), ListedLimit)); }
    QString sortKeyOf(const Record& r) const;
    static int tabOf(const QString& sortKey);
    QString listLine(int row) const;
    bool matches(const Record& r, const QString& text) const;

    // What every rebuild of the list does: the card empties and the lines of
    // the open tab are gathered afresh.
    void fill();
    // A click on tab t: opens it, or closes it when it is the open one.
    void gatherTab(int t);
};

// The row number a list line carries in its last 11 characters; 0 when none.
int rowOfLine(const QString& line);

// The clipboard text of the copy dialog.
QString copyText(const Record& r, const std::array<int, 9>& options, int format);

// The print-out's lines.
QStringList headerLines(const QDateTime& at, bool listView, const ListTicks& ticks);
QStringList longViewLines(const Record& r);
QString listViewLine(const Record& r, const ListTicks& ticks);
// Lines as the print file holds them: each in cp1252, ended by CR LF.
QByteArray printFileBytes(const QStringList& lines);
