#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The vCard format (versions 2.1, 3.0 and 4.0) as phones and desktop address
// books write it: reading it into cards of properties, and writing lines.

struct VCardParam
{
    QByteArray name;  // upper case; a 2.1 parameter written bare is TYPE or ENCODING
    QByteArray value; // as written, without its quotes
};

struct VCardProperty
{
    int line = 0;    // where the property starts in the file, from 1
    QByteArray name; // upper case, without its group
    QList<VCardParam> params;
    QByteArray value; // unfolded, still encoded and escaped

    // The value of the first parameter `name` (upper case), or empty.
    QByteArray param(const char* name) const;
    // Every TYPE given, upper case, lists split at commas.
    QList<QByteArray> types() const;
    bool hasType(const char* type) const { return types().contains(QByteArray(type)); }
};

struct VCard
{
    int line = 0;          // of its BEGIN:VCARD
    QByteArray version;    // as its VERSION property gives it
    bool complete = false; // END:VCARD was found
    QList<VCardProperty> properties;
};

// True when `text` is `upper` but for the case of ASCII letters.
template <qsizetype N> inline bool SameWord(QByteArrayView text, const char (&upper)[N])
{
    // Most words differ in length: told before a letter is compared.
    if (text.size() != N - 1)
        return false;
    for (qsizetype i = 0; i < N - 1; ++i) {
        char c = text.data()[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// The same card as it lies in the file, without copies: names, parameters
// and values are views of the file (or of the reader's buffer, for a
// content line joined from several lines), valid while `take` runs. Names
// keep the case they are written in.
struct VCardParamView
{
    QByteArrayView name; // a 2.1 parameter written bare: "TYPE" or "ENCODING"
    QByteArrayView value;
};

struct VCardPropertyView
{
    int line = 0;
    QByteArrayView name; // without its group
    const VCardParamView* params = nullptr;
    int paramCount = 0;
    QByteArrayView value;

    // The value of the first parameter `name` (upper case, compared without
    // case), or empty.
    QByteArrayView param(const char* name) const;
    template <qsizetype N> QByteArrayView param(const char (&name)[N]) const
    {
        for (int i = 0; i < paramCount; ++i) {
            if (SameWord(params[i].name, name))
                return params[i].value;
        }
        return QByteArrayView();
    }
};

struct VCardView
{
    int line = 0;
    QByteArrayView version;
    bool complete = false;
    const VCardPropertyView* properties = nullptr;
    int count = 0;
};

// Content lines: where the name and parameters end (the first ":" outside
// double quotes, or -1), the parts between `sep` outside double quotes, and
// whether a parameter word (upper case) names an encoding.
qsizetype ValueColon(QByteArrayView line);
QList<QByteArrayView> ViewsOutsideQuotes(QByteArrayView text, char sep);
bool IsEncodingWord(const QByteArray& upper);

// Whether the first line of `data` that is not blank begins a card. A byte
// order mark is passed over.
bool LooksLikeVCard(const QByteArray& data);

// The cards of a vCard file. Folded lines are joined (as the card's version
// says), so are quoted-printable soft line breaks. A card that is followed by
// another BEGIN:VCARD or by the end of the file is not complete; a card that
// follows an empty AGENT (2.1) is that property's value, not a card. `strayLines`
// gets the numbers of lines outside every card that are not blank.
QList<VCard> ReadVCards(const QByteArray& data, QList<int>* strayLines = nullptr);
// The same, each card handed to `take` as soon as it is read, so that a large
// file's cards are not all held at once.
void ForEachVCard(const QByteArray& data, QList<int>* strayLines,
                  const std::function<void(VCard&&)>& take);

// The cards of `data` as views, each handed to `take` as it is read; what
// ReadVCards reads, without a copy of each property.
void ForEachVCardView(const QByteArray& data, QList<int>* strayLines,
                      const std::function<void(const VCardView&)>& take);

// The same, the cards taken apart in `parts` runs of cards that follow one
// another, read at the same time on threads of their own: `take` is called
// from several threads at once, with the number of the part (0 for the first
// cards), and in file order within each part.
void ForEachVCardViewInParts(const QByteArray& data, QList<int>* strayLines, int parts,
                             const std::function<void(int part, const VCardView&)>& take);

// The value of `property` as text: quoted-printable or base64 undone and the
// character set decoded: CHARSET, else UTF-8, else (bytes that are no UTF-8)
// code page 1252, and then `readAsCp1252` (when given) is set. Escapes are
// left in. Gives an empty text and a reason in `problem` when it cannot be
// decoded.
QString DecodedValue(const VCardProperty& property, QString* problem);
QString DecodedValue(const VCardProperty& property, QString* problem, bool* readAsCp1252);

// The same for a property read as a view. Where the value is UTF-8 that
// needs nothing undone, `*plain` (when given) gets it as it stands and the
// text is not made: the caller may take it apart first.
QString DecodedValue(const VCardPropertyView& property, QString* problem, bool* readAsCp1252,
                     QByteArrayView* plain = nullptr);

// Splits a decoded value at the separators that are not escaped.
QStringList SplitValue(const QString& value, QChar separator);

// Undoes the escapes of `version`: in 2.1 only "\;", otherwise also "\n" (a
// line break, given as LF) and any other "\" + character, which gives the
// character itself ("\\", "\,", "\:", Gmail's "\"").
QString UnescapeValue(const QString& text, const QByteArray& version);

// For writing vCard 3.0: a text with "\", ",", ";" and line breaks escaped.
QString EscapeText(const QString& text);

// One content line in UTF-8, folded at 75 octets, each piece ending in CR LF.
// A folded line never splits a character or an escape.
QByteArray FoldedLine(const QString& line);
// The same for a line already in UTF-8, appended to `out`.
void AppendFoldedLine(QByteArray* out, QByteArrayView utf8);

// Appends `text` to `out` in UTF-8; with `escape` as EscapeText escapes it.
void AppendUtf8(QByteArray* out, QStringView text, bool escape);
