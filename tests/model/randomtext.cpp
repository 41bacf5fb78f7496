#include "randomtext.h"

namespace {

const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
const QString Digits = QStringLiteral("0123456789");
const QString Punctuation = QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");

// Letters and signs of 80 to 9F (the five open bytes left out: they are
// control characters, which no key types).
const QString Cp1252High = QString::fromUtf16(
    u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"
    u"\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178");

// Outside the code page: Polish, Greek, Cyrillic, Chinese, an arrow, the
// rupee, a combining accent, a ligature, the ohm sign, and two characters
// beyond the 16-bit range.
const char32_t Refused[] = {0x0141, 0x03A9, 0x0416, 0x4E2D, 0x2192,  0x20B9, 0x0301,
                            0xFB01, 0x2126, 0x011F, 0x0151, 0x1F600, 0x1D11E};

} // namespace

void TextMaker::insertRefused(QString& text)
{
    const int at = m_dice.below(int(text.size()) + 1);
    text.insert(at, refusedChar());
}

QString TextMaker::letter()
{
    return Letters.at(m_dice.below(int(Letters.size())));
}

QString TextMaker::storableChar()
{
    const int r = m_dice.below(100);
    if (r < 50)
        return letter();
    if (r < 62)
        return Digits.at(m_dice.below(10));
    if (r < 72)
        return Punctuation.at(m_dice.below(int(Punctuation.size())));
    if (r < 87)
        return QChar(char16_t(
            0xA0 + m_dice.below(0x60))); // A0 to FF, no-break space and soft hyphen included
    return Cp1252High.at(m_dice.below(int(Cp1252High.size())));
}

QString TextMaker::refusedChar()
{
    const char32_t c = m_dice.pick(Refused);
    return QString::fromUcs4(&c, 1);
}

QString TextMaker::kindChar(Kind kind, bool first)
{
    const int r = m_dice.below(100);
    switch (kind) {
    case Kind::Name:
        if (first)
            return r < 80 ? letter() : storableChar();
        return r < 70 ? QString(QChar(char16_t(u'a' + m_dice.below(26)))) : storableChar();
    case Kind::Initial:
        return r < 70 ? letter() : storableChar();
    case Kind::Address:
        if (r < 30)
            return Digits.at(m_dice.below(10));
        if (r < 40)
            return QStringLiteral(" ");
        return r < 80 ? letter() : storableChar();
    case Kind::State:
        return r < 80 ? QString(QChar(char16_t(u'A' + m_dice.below(26)))) : storableChar();
    case Kind::Zip:
        if (r < 80)
            return Digits.at(m_dice.below(10));
        return r < 88 ? QStringLiteral("-") : storableChar();
    case Kind::Area:
        if (r < 80)
            return Digits.at(m_dice.below(10));
        return r < 88 ? QStringLiteral(")") : storableChar();
    case Kind::Number:
        if (r < 60)
            return Digits.at(m_dice.below(10));
        if (r < 75)
            return QStringLiteral("-");
        if (r < 80)
            return QStringLiteral(" ");
        return r < 84 ? QStringLiteral(")") : storableChar();
    case Kind::EMail:
        if (r < 65)
            return QString(QChar(char16_t(u'a' + m_dice.below(26))));
        if (r < 72)
            return QStringLiteral("@");
        return r < 80 ? QStringLiteral(".") : storableChar();
    }
    return storableChar();
}

QString TextMaker::boxText(Kind kind, int limit, bool mayRefuse)
{
    const int r = m_dice.below(100);
    int length = 0;
    if (r < 8)
        length = 0;
    else if (r < 18)
        length = limit;
    else if (r < 26)
        length = limit + m_dice.between(1, 8);
    else
        length = m_dice.between(1, std::min(limit, 12));
    QString text;
    for (int i = 0; i < length; ++i)
        text += kindChar(kind, i == 0);
    if (mayRefuse && m_dice.percent(4))
        insertRefused(text);
    return text;
}

QString TextMaker::comments(bool mayRefuse)
{
    static const char* const Breaks[] = {"\n", "\r\n", "\r"};
    const int r = m_dice.below(100);
    QString text;
    if (r < 25)
        return text;
    if (r < 50) {
        const int n = m_dice.between(1, 40);
        for (int i = 0; i < n; ++i)
            text += storableChar();
        return text;
    }
    if (r < 85) {
        const int lines = m_dice.between(2, 6);
        for (int l = 0; l < lines; ++l) {
            if (l > 0)
                text += QLatin1String(m_dice.pick(Breaks));
            const int n = m_dice.below(31);
            for (int i = 0; i < n; ++i)
                text += storableChar();
        }
        return text;
    }
    if (r < 90) {
        const int n = m_dice.between(300, 3000);
        for (int i = 0; i < n; ++i)
            text += m_dice.below(60) == 0 ? QStringLiteral("\n") : storableChar();
        return text;
    }
    if (r < 97 || !mayRefuse) {
        // At the limit, or one byte over it: each line break is stored as
        // CR LF, two bytes.
        const int breaks = m_dice.between(0, 30);
        const int bytes = FieldByteLimit + (r < 94 || !mayRefuse ? 0 : 1);
        const int chars = bytes - 2 * breaks;
        text.reserve(chars + breaks);
        for (int i = 0; i < chars; ++i)
            text += QChar(char16_t(u'a' + m_dice.below(26)));
        for (int b = 0; b < breaks; ++b)
            text.insert(m_dice.below(int(text.size()) + 1), u'\n');
        return text;
    }
    const int n = m_dice.between(0, 20);
    for (int i = 0; i < n; ++i)
        text += storableChar();
    insertRefused(text);
    return text;
}

QString TextMaker::search(const BookModel& book)
{
    static constexpr Field Searched[8] = {FirstName, LastName, Address1, City,
                                          State,     Tel1,     EMail,    Comments};
    const int r = m_dice.below(100);
    if (r < 12)
        return QString();
    if (r < 62 && !book.records.empty()) {
        const Record& rec = book.records[size_t(m_dice.below(int(book.records.size())))];
        const QString& field = rec[Searched[m_dice.below(8)]];
        if (!field.isEmpty()) {
            const int at = m_dice.below(int(field.size()));
            QString piece = field.mid(at, m_dice.between(1, 6));
            for (QChar& c : piece) {
                const int flip = m_dice.below(3);
                if (flip == 1)
                    c = c.toUpper();
                else if (flip == 2)
                    c = c.toLower();
            }
            return piece;
        }
    }
    QString text;
    const int n = m_dice.between(1, 4);
    for (int i = 0; i < n; ++i)
        text += storableChar();
    if (r >= 88)
        insertRefused(text);
    return text;
}

QByteArray TextMaker::anyBytes(int length)
{
    QByteArray out;
    for (int i = 0; i < length; ++i)
        out += char(m_dice.below(256));
    return out;
}

QByteArray TextMaker::foreignField(int field)
{
    const int r = m_dice.below(100);
    if (field == Tel1 || field == Tel2 || field == FaxBeeper) {
        QString area, number;
        const int a = m_dice.below(4);
        for (int i = 0; i < a; ++i)
            area += kindChar(Kind::Area, i == 0);
        const int n = m_dice.below(21);
        for (int i = 0; i < n; ++i)
            number += kindChar(Kind::Number, i == 0);
        QByteArray bytes = "(" + Cp1252::bytes(area) + ")" + Cp1252::bytes(number);
        if (r < 10) {
            const QByteArray areaBytes = anyBytes(a);
            bytes = "(" + areaBytes + ")" + anyBytes(n);
        }
        return bytes;
    }
    if (field == Comments) {
        if (r < 30)
            return QByteArray();
        if (r < 70)
            return Cp1252::bytes(withCrLf(comments(false).left(3000)));
        if (r < 85) {
            // Lone line feeds and carriage returns, as other programs write them.
            QByteArray out;
            const int lines = m_dice.between(2, 5);
            for (int l = 0; l < lines; ++l) {
                if (l > 0)
                    out += m_dice.percent(50) ? "\n" : "\r";
                out += Cp1252::bytes(boxText(Kind::Address, 20, false));
            }
            return out;
        }
        if (r < 95)
            return anyBytes(m_dice.between(1, 200));
        QByteArray out(m_dice.between(20000, FieldByteLimit), 'x');
        for (int i = 0; i < 50; ++i) {
            const int at = m_dice.below(int(out.size()));
            out[at] = char(m_dice.below(256));
        }
        return out;
    }
    static constexpr Kind Kinds[FieldCount] = {
        Kind::Name,   Kind::Name,  Kind::Initial, Kind::Address, Kind::Address,
        Kind::Name,   Kind::State, Kind::Zip,     Kind::Number,  Kind::Number,
        Kind::Number, Kind::EMail, Kind::Address};
    static constexpr int Limits[FieldCount] = {50, 50, 5, 50, 50, 50, 3, 11, 25, 25, 25, 50, 0};
    if (r < 15)
        return QByteArray();
    if (r < 85) {
        const int limit = Limits[field];
        const int length = r < 75 ? m_dice.between(1, limit) : m_dice.between(limit + 1, 80);
        QString text;
        for (int i = 0; i < length; ++i)
            text += kindChar(Kinds[field], i == 0);
        return Cp1252::bytes(text);
    }
    return anyBytes(m_dice.between(1, 20));
}
