#include "convert/fitting.h"

#include "storage/textcodec.h"

#include <QStringList>

namespace {

struct Nearest
{
    char16_t from;
    const char* to; // UTF-8; empty: left out
};

// Letters that have no decomposition to a letter of the code page, a few
// dashes, and a plain transliteration of Greek and Cyrillic (as passports
// and road signs write them).
// clang-format off
constexpr Nearest Table[] = {
    {u'Ł', "L"}, {u'ł', "l"}, {u'Đ', "D"}, {u'đ', "d"}, {u'ı', "i"}, {u'Ħ', "H"}, {u'ħ', "h"},
    {u'Ŧ', "T"}, {u'ŧ', "t"}, {u'ĸ', "k"}, {u'Ŋ', "N"}, {u'ŋ', "n"}, {u'Ə', "E"}, {u'ə', "e"},
    {u'Ɖ', "D"}, {u'ɖ', "d"}, {u'Ŀ', "L"}, {u'ŀ', "l"}, {u'ẞ', "SS"}, {u'Ƶ', "Z"}, {u'ƶ', "z"},
    {u'Ɨ', "I"}, {u'ɨ', "i"},
    {u'\u2010', "-"}, {u'\u2011', "-"}, {u'\u2012', "-"}, {u'\u2015', "-"}, {u'\u2212', "-"},
    // Greek
    {u'Α', "A"}, {u'Β', "V"}, {u'Γ', "G"}, {u'Δ', "D"}, {u'Ε', "E"}, {u'Ζ', "Z"}, {u'Η', "I"},
    {u'Θ', "Th"}, {u'Ι', "I"}, {u'Κ', "K"}, {u'Λ', "L"}, {u'Μ', "M"}, {u'Ν', "N"}, {u'Ξ', "X"},
    {u'Ο', "O"}, {u'Π', "P"}, {u'Ρ', "R"}, {u'Σ', "S"}, {u'Τ', "T"}, {u'Υ', "Y"}, {u'Φ', "F"},
    {u'Χ', "Ch"}, {u'Ψ', "Ps"}, {u'Ω', "O"},
    {u'α', "a"}, {u'β', "v"}, {u'γ', "g"}, {u'δ', "d"}, {u'ε', "e"}, {u'ζ', "z"}, {u'η', "i"},
    {u'θ', "th"}, {u'ι', "i"}, {u'κ', "k"}, {u'λ', "l"}, {u'μ', "m"}, {u'ν', "n"}, {u'ξ', "x"},
    {u'ο', "o"}, {u'π', "p"}, {u'ρ', "r"}, {u'σ', "s"}, {u'ς', "s"}, {u'τ', "t"}, {u'υ', "y"},
    {u'φ', "f"}, {u'χ', "ch"}, {u'ψ', "ps"}, {u'ω', "o"},
    // Cyrillic: Russian, Ukrainian, Belarusian, Serbian, Macedonian
    {u'А', "A"}, {u'Б', "B"}, {u'В', "V"}, {u'Г', "G"}, {u'Д', "D"}, {u'Е', "E"}, {u'Ё', "Yo"},
    {u'Ж', "Zh"}, {u'З', "Z"}, {u'И', "I"}, {u'Й', "Y"}, {u'К', "K"}, {u'Л', "L"}, {u'М', "M"},
    {u'Н', "N"}, {u'О', "O"}, {u'П', "P"}, {u'Р', "R"}, {u'С', "S"}, {u'Т', "T"}, {u'У', "U"},
    {u'Ф', "F"}, {u'Х', "Kh"}, {u'Ц', "Ts"}, {u'Ч', "Ch"}, {u'Ш', "Sh"}, {u'Щ', "Shch"},
    {u'Ъ', ""}, {u'Ы', "Y"}, {u'Ь', ""}, {u'Э', "E"}, {u'Ю', "Yu"}, {u'Я', "Ya"},
    {u'а', "a"}, {u'б', "b"}, {u'в', "v"}, {u'г', "g"}, {u'д', "d"}, {u'е', "e"}, {u'ё', "yo"},
    {u'ж', "zh"}, {u'з', "z"}, {u'и', "i"}, {u'й', "y"}, {u'к', "k"}, {u'л', "l"}, {u'м', "m"},
    {u'н', "n"}, {u'о', "o"}, {u'п', "p"}, {u'р', "r"}, {u'с', "s"}, {u'т', "t"}, {u'у', "u"},
    {u'ф', "f"}, {u'х', "kh"}, {u'ц', "ts"}, {u'ч', "ch"}, {u'ш', "sh"}, {u'щ', "shch"},
    {u'ъ', ""}, {u'ы', "y"}, {u'ь', ""}, {u'э', "e"}, {u'ю', "yu"}, {u'я', "ya"},
    {u'Є', "Ye"}, {u'є', "ye"}, {u'І', "I"}, {u'і', "i"}, {u'Ї', "Yi"}, {u'ї', "yi"},
    {u'Ґ', "G"}, {u'ґ', "g"}, {u'Ў', "U"}, {u'ў', "u"}, {u'Ђ', "Dj"}, {u'ђ', "dj"},
    {u'Ј', "J"}, {u'ј', "j"}, {u'Љ', "Lj"}, {u'љ', "lj"}, {u'Њ', "Nj"}, {u'њ', "nj"},
    {u'Ћ', "C"}, {u'ћ', "c"}, {u'Џ', "Dz"}, {u'џ', "dz"}, {u'Ѓ', "Gj"}, {u'ѓ', "gj"},
    {u'Ќ', "Kj"}, {u'ќ', "kj"}, {u'Ѕ', "Dz"}, {u'ѕ', "dz"},
};
// clang-format on

bool lookUp(char32_t c, QString* out)
{
    for (const Nearest& n : Table) {
        if (n.from == c) {
            *out = QString::fromUtf8(n.to);
            return true;
        }
    }
    return false;
}

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

// The nearest text in the code page for one character it lacks; empty
// when there is none (a symbol, an emoji, a joiner).
QString nearest(char32_t c)
{
    QString out;
    if (lookUp(c, &out))
        return out;
    // Decomposed, with the marks taken off: "ő" is "o" and a double
    // acute, "ǆ" is "d" "z" and a caron, "ﬁ" is "f" "i".
    const QString parts = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    if (parts.size() == 1 && parts.at(0).unicode() == c)
        return QString();
    for (const char32_t p : parts.toUcs4()) {
        if (isMark(p))
            continue;
        const QString one = QString::fromUcs4(&p, 1);
        QString mapped;
        if (TextCodec::canEncode(one))
            out += one;
        else if (lookUp(p, &mapped))
            out += mapped; // a Greek letter with its accent taken off
    }
    return out;
}

} // namespace

QString FittedText(const QString& text)
{
    // Most texts are Latin-1 through and through: no copy to find that out.
    if (TextCodec::isPlainLatin1(text) || TextCodec::canEncode(text))
        return text;
    QString out;
    out.reserve(text.size());
    bool afterDropped = false; // a character was just left out
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QString replacement = TextCodec::canEncode(one) ? one : nearest(c);
        if (replacement.isEmpty()) {
            afterDropped = true;
            continue;
        }
        // The blanks around what was left out: one stays between words,
        // none at either end.
        if (afterDropped && replacement == QLatin1String(" ") &&
            (out.isEmpty() || out.endsWith(u' ')))
            continue;
        if (replacement != QLatin1String(" "))
            afterDropped = false;
        out += replacement;
    }
    if (afterDropped) {
        while (out.endsWith(u' '))
            out.chop(1);
    }
    return out;
}
