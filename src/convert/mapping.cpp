#include "convert/mapping.h"

#include "convert/csv.h"
#include "storage/textcodec.h"

#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// clang-format off
const FieldMapping Mapping[EntryRecord::FieldCount] = {
    // column          property  component  phone                nth  type        kind
    {"LastName",       "N",      0,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"FirstName",      "N",      1,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"MiddleInitial",  "N",      2,         PhoneKind::None,     0,   nullptr,    FieldKind::Initial},
    {"Address1",       "ADR",    2,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"Address2",       "ADR",    1,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"City",           "ADR",    3,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"State",          "ADR",    4,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"ZipCode",        "ADR",    5,         PhoneKind::None,     0,   nullptr,    FieldKind::Text},
    {"Tel1",           "TEL",    -1,        PhoneKind::Voice,    0,   "VOICE",    FieldKind::Telephone},
    {"Tel2",           "TEL",    -1,        PhoneKind::Voice,    1,   "VOICE",    FieldKind::Telephone},
    {"FaxBeeper",      "TEL",    -1,        PhoneKind::FaxPager, 0,   "FAX",      FieldKind::Telephone},
    {"EMail",          "EMAIL",  -1,        PhoneKind::None,     0,   "INTERNET", FieldKind::Text},
    {"Comments",       "NOTE",   -1,        PhoneKind::None,     0,   nullptr,    FieldKind::Lines},
};
// clang-format on

// Names the field of a telephone that is not where its kind would put it (a
// second telephone without a first), so that it comes back to that field.
constexpr char FieldParam[] = "X-QUINTABELL-FIELD";

namespace {

constexpr int NameComponents = 5;    // family; given; additional; prefixes; suffixes
constexpr int AddressComponents = 7; // post office box; extended; street; locality; region;
                                     // postal code; country

// Properties that say something about the card itself, not the contact: they
// are not counted as left out.
bool isAboutTheCard(QByteArrayView name)
{
    return SameWord(name, "VERSION") || SameWord(name, "PRODID") || SameWord(name, "REV") ||
           SameWord(name, "UID") || SameWord(name, "FN") || SameWord(name, "N");
}

// The TYPE words of a TEL or EMAIL that say what it is for.
constexpr unsigned IsVoice = 1 << 0;
constexpr unsigned IsCell = 1 << 1;
constexpr unsigned IsModem = 1 << 2;
constexpr unsigned IsBbs = 1 << 3;
constexpr unsigned IsData = 1 << 4;
constexpr unsigned IsVideo = 1 << 5;
constexpr unsigned IsTextType = 1 << 6;
constexpr unsigned IsTextphone = 1 << 7;
constexpr unsigned IsFax = 1 << 8;
constexpr unsigned IsPager = 1 << 9;
constexpr unsigned IsPref = 1 << 10;

// Every TYPE given (lists split at commas, each word without its quotes and
// case), as the words above.
unsigned typeBit(QByteArrayView word)
{
    switch (word.size()) {
    case 3:
        return SameWord(word, "BBS") ? IsBbs : SameWord(word, "FAX") ? IsFax : 0;
    case 4:
        return SameWord(word, "CELL")   ? IsCell
               : SameWord(word, "DATA") ? IsData
               : SameWord(word, "TEXT") ? IsTextType
               : SameWord(word, "PREF") ? IsPref
                                        : 0;
    case 5:
        return SameWord(word, "VOICE")   ? IsVoice
               : SameWord(word, "MODEM") ? IsModem
               : SameWord(word, "VIDEO") ? IsVideo
               : SameWord(word, "PAGER") ? IsPager
                                         : 0;
    case 9:
        return SameWord(word, "TEXTPHONE") ? IsTextphone : 0;
    }
    return 0;
}

unsigned typesOf(const VCardPropertyView& p)
{
    unsigned types = 0;
    for (int i = 0; i < p.paramCount; ++i) {
        if (!SameWord(p.params[i].name, "TYPE"))
            continue;
        const QByteArrayView value = p.params[i].value;
        qsizetype start = 0;
        while (start <= value.size()) {
            qsizetype end = value.indexOf(',', start);
            if (end < 0)
                end = value.size();
            QByteArrayView word = value.sliced(start, end - start).trimmed();
            if (word.size() >= 2 && word.startsWith('"') && word.endsWith('"'))
                word = word.sliced(1, word.size() - 2);
            types |= typeBit(word);
            start = end + 1;
        }
    }
    return types;
}

// Kinds of TEL that are not for talking to, unless VOICE or CELL is named too.
bool isVoice(unsigned types)
{
    if (types & (IsVoice | IsCell))
        return true;
    return !(types & (IsModem | IsBbs | IsData | IsVideo | IsTextType | IsTextphone));
}

PhoneKind phoneKindOf(unsigned types)
{
    if (types & (IsFax | IsPager))
        return PhoneKind::FaxPager;
    return isVoice(types) ? PhoneKind::Voice : PhoneKind::None;
}

// Line breaks (CR LF, LF or a lone CR) each given as `with`, in one pass.
QString replacedLineBreaks(const QString& text, QLatin1String with)
{
    const qsizetype size = text.size();
    QString out(size * with.size(), Qt::Uninitialized); // the most it can take
    QChar* o = out.data();
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = in[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && in[i + 1] == u'\n')
                ++i;
            for (const char w : with)
                *o++ = QLatin1Char(w);
        } else {
            *o++ = c;
        }
    }
    out.resize(o - out.constData());
    return out;
}

bool hasLineBreak(const QString& text)
{
    const char16_t* p = QStringView(text).utf16();
    for (const char16_t* end = p + text.size(); p != end; ++p) {
        if (*p <= u'\r' && (*p == u'\r' || *p == u'\n'))
            return true;
    }
    return false;
}

QString oneLine(const QString& text)
{
    return hasLineBreak(text) ? replacedLineBreaks(text, QLatin1String(", ")) : text;
}

QString crlfLines(const QString& text)
{
    return hasLineBreak(text) ? replacedLineBreaks(text, QLatin1String("\r\n")) : text;
}

// A text as field `i` keeps it.
QString fieldText(int i, const QString& text)
{
    switch (Mapping[i].kind) {
    case FieldKind::Lines:
        return crlfLines(text);
    case FieldKind::Telephone:
        return StoredTelephone(oneLine(text));
    case FieldKind::Initial:
    case FieldKind::Text:
        return oneLine(text);
    }
    return text;
}

// The components of a structured value, each unescaped; lists within a
// component joined by `listJoin` (or kept as written when it is empty).
QStringList components(const QString& value, const QByteArray& version, int count,
                       const QString& listJoin)
{
    QStringList parts = SplitValue(value, u';');
    for (QString& part : parts) {
        if (!part.contains(u'\\') && (listJoin.isEmpty() || !part.contains(u',')))
            continue; // nothing escaped, no list: as it stands
        if (listJoin.isEmpty() || version == "2.1") {
            part = UnescapeValue(part, version);
            continue;
        }
        QStringList items = SplitValue(part, u',');
        for (QString& item : items)
            item = UnescapeValue(item, version);
        items.removeAll(QString());
        part = items.join(listJoin);
    }
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

// As QString::fromUtf8 reads `piece` of a longer text: a byte order mark is
// passed over only at the text's start, elsewhere it is a character.
QString fromUtf8Piece(QByteArrayView piece, bool atStart)
{
    if (atStart || !piece.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(piece);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(piece);
}

// components() of the value of `p`, decoded as DecodedValue decodes it. A
// value in UTF-8 that needs nothing undone (the common one) is cut apart as
// it lies in the file, and only its parts made texts.
QStringList componentsOf(const VCardPropertyView& p, const QByteArray& version, int count,
                         const QString& listJoin, QString* problem, bool* readAsCp1252)
{
    QByteArrayView plain;
    const QString decoded = DecodedValue(p, problem, readAsCp1252, &plain);
    if (plain.isNull() || (!listJoin.isEmpty() && plain.contains(',')) || plain.contains('\\'))
        return components(plain.isNull() ? decoded : QString::fromUtf8(plain), version, count,
                          listJoin);
    QStringList parts;
    parts.reserve(AddressComponents);
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = plain.indexOf(';', start);
        const QByteArrayView part = plain.sliced(start, (at < 0 ? plain.size() : at) - start);
        parts.append(part.isEmpty() ? QString() : fromUtf8Piece(part, start == 0));
        if (at < 0)
            break;
        start = at + 1;
    }
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

// Splits a formatted name: "Mary Ann Smith" or "Smith, Mary Ann".
void splitFullName(const QString& fullName, EntryRecord* entry)
{
    const QString text = oneLine(fullName).simplified();
    if (text.isEmpty())
        return;
    QString rest = text;
    if (const qsizetype comma = text.indexOf(u','); comma >= 0) {
        entry->LastName = text.left(comma).trimmed();
        rest = text.mid(comma + 1).trimmed();
    }
    QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (entry->LastName.isEmpty() && !words.isEmpty())
        entry->LastName = words.takeLast();
    if (!words.isEmpty())
        entry->FirstName = words.takeFirst();
    entry->MiddleInitial = MiddleInitialOf(words.join(u' '));
}

// The field that a whole-value property fills.
int fieldFor(const char* property)
{
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (qstrcmp(Mapping[i].property, property) == 0)
            return i;
    }
    return -1;
}

// Which fields each property fills, found in the table once.
struct PropertyFields
{
    QVarLengthArray<int, EntryRecord::FieldCount> name, address; // of N and ADR
    int note, email;
};

const PropertyFields& propertyFields()
{
    static const PropertyFields fields = [] {
        PropertyFields f;
        for (int i = 0; i < EntryRecord::FieldCount; ++i) {
            if (qstrcmp(Mapping[i].property, "N") == 0)
                f.name.append(i);
            else if (qstrcmp(Mapping[i].property, "ADR") == 0)
                f.address.append(i);
        }
        f.note = fieldFor("NOTE");
        f.email = fieldFor("EMAIL");
        return f;
    }();
    return fields;
}

void count(Contact* contact, const QString& what)
{
    contact->leftOut[what] += 1;
}

// How preferred a TEL or EMAIL is: PREF=1 (4.0) to 100, or TYPE=PREF (2.1,
// 3.0) as 1; one not marked comes after all that are.
int prefOf(const VCardPropertyView& p, unsigned types)
{
    bool ok = false;
    const int n = p.param("PREF").toInt(&ok);
    if (ok && n >= 1 && n <= 100)
        return n;
    return (types & IsPref) ? 1 : 101;
}

// The field a column name stands for ("Tel2"), or -1.
int fieldNamed(QByteArrayView column)
{
    for (int i = 0; i < EntryRecord::FieldCount && !column.isEmpty(); ++i) {
        if (column.compare(Mapping[i].column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString Contact::name() const
{
    const QString both = (entry.FirstName + u' ' + entry.LastName).trimmed();
    return both.isEmpty() ? QStringLiteral("(no name)") : both;
}

QString FieldLabel(int field)
{
    static const char* const labels[EntryRecord::FieldCount] = {
        "last name",  "first name", "middle initial", "address",     "second address line",
        "city",       "state",      "zip code",       "telephone 1", "telephone 2",
        "fax/beeper", "e-mail",     "comments"};
    return field >= 0 && field < EntryRecord::FieldCount ? QLatin1String(labels[field]) : QString();
}

EntryRecord EmptyEntry()
{
    EntryRecord entry;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (Mapping[i].kind == FieldKind::Telephone)
            entry.field(i) = QStringLiteral("()");
    }
    return entry;
}

bool IsEmptyEntry(const EntryRecord& entry)
{
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const QString& text = entry.field(i);
        if (Mapping[i].kind == FieldKind::Telephone ? text != u"()" : !text.isEmpty())
            return false;
    }
    return true;
}

QString StoredTelephone(const QString& written)
{
    // An area code is what the editor takes as one: up to three characters
    // between "(" and the first ")".
    if (written.startsWith(u'(')) {
        const qsizetype close = written.indexOf(u')');
        if (close >= 1 && close <= 4)
            return written;
    }
    return QStringLiteral("()") + written;
}

QString WrittenTelephone(const QString& stored)
{
    if (stored.startsWith(QLatin1String("()"))) {
        const QString bare = stored.mid(2);
        if (StoredTelephone(bare) == stored)
            return bare;
    }
    return stored;
}

QString MiddleInitialOf(const QString& additionalNames)
{
    const QString names = additionalNames.trimmed();
    bool hasSmall = false;
    for (const QChar c : names)
        hasSmall = hasSmall || c.isLower();
    if (names.size() <= 5 && !hasSmall)
        return names;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).isHighSurrogate() && i + 1 < names.size())
            return names.mid(i, 2);
        if (names.at(i).isLetter())
            return names.mid(i, 1);
    }
    return QString();
}

Contact ContactFromVCard(const VCard& card)
{
    std::vector<VCardParamView> params;
    std::vector<VCardPropertyView> properties;
    qsizetype paramCount = 0;
    for (const VCardProperty& p : card.properties)
        paramCount += p.params.size();
    params.reserve(size_t(paramCount));
    properties.reserve(size_t(card.properties.size()));
    for (const VCardProperty& p : card.properties) {
        VCardPropertyView view;
        view.line = p.line;
        view.name = p.name;
        view.value = p.value;
        view.params = params.data() + params.size();
        view.paramCount = int(p.params.size());
        for (const VCardParam& param : p.params)
            params.push_back({param.name, param.value});
        properties.push_back(view);
    }
    VCardView view;
    view.line = card.line;
    view.version = card.version;
    view.complete = card.complete;
    view.properties = properties.data();
    view.count = int(properties.size());
    return ContactFromVCardView(view);
}

Contact ContactFromVCardView(const VCardView& card)
{
    Contact contact;
    contact.line = card.line;
    contact.entry = EmptyEntry();
    EntryRecord& entry = contact.entry;
    const QByteArray version = QByteArray::fromRawData(card.version.data(), card.version.size());

    QString problem;
    const auto noteProblem = [&](const QString& why) {
        if (!why.isEmpty() && problem.isEmpty())
            problem = why;
    };
    const auto decoded = [&](const VCardPropertyView& p) {
        QString why;
        const QString text = DecodedValue(p, &why, &contact.readAsCp1252);
        noteProblem(why);
        return text;
    };
    const auto componentsOfProperty = [&](const VCardPropertyView& p, int count,
                                          const QString& listJoin) {
        QString why;
        const QStringList parts =
            componentsOf(p, version, count, listJoin, &why, &contact.readAsCp1252);
        noteProblem(why);
        return parts;
    };

    const VCardPropertyView* name = nullptr;
    const VCardPropertyView* fullName = nullptr;
    const VCardPropertyView* address = nullptr;
    const VCardPropertyView* organization = nullptr;
    bool showAsCompany = false;
    struct Taken
    {
        QString text;
        int pref;  // 1 most preferred; 101 not marked
        int field; // the field its card names for it, or -1
    };
    using TakenList = QVarLengthArray<Taken, 4>;
    TakenList voices, faxes, emails;
    bool noteTaken = false;

    for (int k = 0; k < card.count; ++k) {
        const VCardPropertyView& p = card.properties[k];
        // An empty value says nothing and takes no field (but for a telephone
        // that names the field it keeps empty, below).
        if (p.value.isEmpty() && !(SameWord(p.name, "TEL") && !p.param(FieldParam).isEmpty()))
            continue;
        if (SameWord(p.name, "N")) {
            if (name)
                count(&contact, QStringLiteral("N"));
            else
                name = &p;
        } else if (SameWord(p.name, "FN")) {
            if (!fullName)
                fullName = &p;
        } else if (SameWord(p.name, "ADR")) {
            if (address)
                count(&contact, QStringLiteral("ADR"));
            else
                address = &p;
        } else if (SameWord(p.name, "ORG")) {
            if (organization)
                count(&contact, QStringLiteral("ORG"));
            else
                organization = &p;
        } else if (SameWord(p.name, "X-ABSHOWAS")) {
            showAsCompany = SameWord(p.value.trimmed(), "COMPANY");
        } else if (SameWord(p.name, "TEL")) {
            const unsigned types = typesOf(p);
            const PhoneKind kind = phoneKindOf(types);
            if (kind == PhoneKind::None) {
                count(&contact, QStringLiteral("TEL"));
                continue;
            }
            QString number = decoded(p);
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            // An empty telephone fills no field, unless it names the one it
            // keeps empty (as a sync writes a telephone emptied in the book,
            // so that the next one does not move up).
            if (number.trimmed().isEmpty() && fieldNamed(p.param(FieldParam)) < 0)
                continue;
            (kind == PhoneKind::Voice ? voices : faxes)
                .append({number, prefOf(p, types), fieldNamed(p.param(FieldParam))});
        } else if (SameWord(p.name, "EMAIL")) {
            const QString address = UnescapeValue(decoded(p), version);
            if (!address.trimmed().isEmpty())
                emails.append({address, prefOf(p, typesOf(p)), -1});
        } else if (SameWord(p.name, "NOTE")) {
            if (noteTaken) {
                count(&contact, QStringLiteral("NOTE"));
                continue;
            }
            noteTaken = true;
            const int field = propertyFields().note;
            entry.field(field) = fieldText(field, UnescapeValue(decoded(p), version));
        } else if (!isAboutTheCard(p.name)) {
            count(&contact, QString::fromLatin1(p.name.toByteArray().toUpper()));
        }
    }

    // The telephones: those the card places go to their fields, the others
    // fill what is left, the preferred ones first.
    const auto place = [&](TakenList& taken, PhoneKind kind, const QString& what) {
        if (taken.isEmpty())
            return;
        QVarLengthArray<int, 4> fields;
        for (int i = 0; i < EntryRecord::FieldCount; ++i) {
            if (Mapping[i].phone == kind)
                fields.append(i);
        }
        TakenList rest;
        for (const Taken& t : taken) {
            if (t.field >= 0 && fields.contains(t.field) && entry.field(t.field) == u"()") {
                if (!t.text.trimmed().isEmpty())
                    entry.field(t.field) = fieldText(t.field, t.text);
                fields.removeAll(t.field);
            } else if (!t.text.trimmed().isEmpty()) {
                rest.append(t);
            }
        }
        if (rest.size() > 1)
            std::stable_sort(rest.begin(), rest.end(),
                             [](const Taken& a, const Taken& b) { return a.pref < b.pref; });
        for (const Taken& t : rest) {
            if (fields.isEmpty()) {
                count(&contact, what);
                continue;
            }
            const int field = fields.front();
            fields.remove(0);
            entry.field(field) = fieldText(field, t.text);
        }
    };
    place(voices, PhoneKind::Voice, QStringLiteral("TEL"));
    place(faxes, PhoneKind::FaxPager, QStringLiteral("TEL"));
    if (emails.size() > 1)
        std::stable_sort(emails.begin(), emails.end(),
                         [](const Taken& a, const Taken& b) { return a.pref < b.pref; });
    for (qsizetype i = 0; i < emails.size(); ++i) {
        if (i == 0) {
            const int field = propertyFields().email;
            entry.field(field) = fieldText(field, emails.at(i).text);
        } else {
            count(&contact, QStringLiteral("EMAIL"));
        }
    }

    // N gives the names. When it names no person, the card is a company's
    // (phones and webmail write them so): its name goes whole into the last
    // name, which the list is sorted by. FN is split only when it names a
    // person.
    bool named = false;
    if (name) {
        const QStringList parts = componentsOfProperty(*name, NameComponents, QStringLiteral(" "));
        for (int i = 0; i < NameComponents; ++i)
            named = named || !parts.at(i).trimmed().isEmpty();
        if (named) {
            for (const int i : propertyFields().name) {
                const QString& text = parts.at(Mapping[i].component);
                entry.field(i) = Mapping[i].kind == FieldKind::Initial
                                     ? MiddleInitialOf(oneLine(text))
                                     : fieldText(i, text);
            }
            if (!parts.at(3).isEmpty())
                count(&contact, QStringLiteral("name prefix"));
            if (!parts.at(4).isEmpty())
                count(&contact, QStringLiteral("name suffix"));
        }
    }
    bool organizationTaken = false;
    if (!named) {
        const QString formatted =
            fullName ? oneLine(UnescapeValue(decoded(*fullName), version)).simplified() : QString();
        const QString company =
            organization
                ? oneLine(componentsOfProperty(*organization, 1, QString()).first()).simplified()
                : QString();
        if (showAsCompany ||
            (!company.isEmpty() && (formatted.isEmpty() || formatted == company))) {
            entry.LastName = company.isEmpty() ? formatted : company;
            organizationTaken = !company.isEmpty();
        } else {
            splitFullName(formatted, &entry);
        }
    }
    if (organization && !organizationTaken)
        count(&contact, QStringLiteral("ORG"));

    if (address) {
        const QStringList parts = componentsOfProperty(*address, AddressComponents, QString());
        for (const int i : propertyFields().address)
            entry.field(i) = fieldText(i, parts.at(Mapping[i].component));
        if (!parts.at(0).isEmpty())
            count(&contact, QStringLiteral("ADR post office box"));
        if (!parts.at(6).isEmpty())
            count(&contact, QStringLiteral("ADR country"));
    }

    if (!card.complete)
        contact.problem = QStringLiteral("The card has no END:VCARD.");
    else if (!problem.isEmpty())
        contact.problem = QStringLiteral("The card cannot be read: %1.").arg(problem);
    return contact;
}

namespace {

// The fields that fill each component of N (0) and ADR (1), -1 for none,
// and whether a field is one of them: what both vCard writers look up.
struct StructuredFields
{
    std::array<std::array<int, AddressComponents>, 2> fields;
    std::array<bool, EntryRecord::FieldCount> in{};
};

const StructuredFields& ComponentFields()
{
    static const StructuredFields table = [] {
        StructuredFields t;
        for (auto& f : t.fields)
            f.fill(-1);
        for (int i = 0; i < EntryRecord::FieldCount; ++i) {
            if (qstrcmp(Mapping[i].property, "N") == 0)
                t.fields[0][Mapping[i].component] = i;
            else if (qstrcmp(Mapping[i].property, "ADR") == 0)
                t.fields[1][Mapping[i].component] = i;
            else
                continue;
            t.in[size_t(i)] = true;
        }
        return t;
    }();
    return table;
}

} // namespace

QByteArray VCardOf(const EntryRecord& record)
{
    QByteArray out;
    AppendVCard(&out, record);
    return out;
}

void AppendVCard(QByteArray* output, const EntryRecord& record)
{
    // Control characters have no place in a vCard (readers refuse a NUL);
    // line breaks are escaped and tabs are text.
    const auto isControl = [](char16_t c) {
        return (c < 0x20 || (c >= 0x7F && c < 0xA0)) && c != u'\r' && c != u'\n' && c != u'\t';
    };
    EntryRecord entry = record;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        QString& text = entry.field(i);
        if (std::none_of(text.cbegin(), text.cend(),
                         [&](QChar c) { return isControl(c.unicode()); }))
            continue;
        text.removeIf([&](QChar c) { return isControl(c.unicode()); });
    }

    // Each content line is put together in UTF-8 and folded as it is appended.
    QByteArray& out = *output;
    out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    static thread_local QByteArray line;
    const auto& componentFields = ComponentFields().fields;
    const auto& inComponents = ComponentFields().in;
    const auto structured = [&](const char* property, int which, int components) {
        line.resize(0);
        line.append(property);
        line.append(':');
        for (int c = 0; c < components; ++c) {
            if (c > 0)
                line.append(';');
            if (const int i = componentFields[which][c]; i >= 0)
                AppendUtf8(&line, oneLine(entry.field(i)), true);
        }
        AppendFoldedLine(&out, line);
    };
    structured("N", 0, NameComponents);

    QStringList names;
    for (const QString& part : {entry.FirstName, entry.MiddleInitial, entry.LastName}) {
        const QString name = oneLine(part).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    line.resize(0);
    line.append("FN:");
    AppendUtf8(&line, names.join(u' '), true);
    AppendFoldedLine(&out, line);

    bool hasAddress = false;
    for (const int i : componentFields[1])
        hasAddress = hasAddress || (i >= 0 && !entry.field(i).isEmpty());
    if (hasAddress)
        structured("ADR", 1, AddressComponents);

    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const FieldMapping& m = Mapping[i];
        const QString& text = entry.field(i);
        if (inComponents[i])
            continue;
        line.resize(0);
        line.append(m.property);
        if (m.typeParam) {
            line.append(";TYPE=");
            line.append(m.typeParam);
        }
        if (m.kind == FieldKind::Telephone) {
            // A telephone is no text value and is written as it is. An empty
            // one is left out; one behind an empty one of its kind names its
            // field, so it does not move up when read again.
            const QString written = oneLine(WrittenTelephone(text));
            if (written.isEmpty())
                continue;
            bool gap = false;
            for (int j = 0; j < i; ++j)
                gap = gap ||
                      (Mapping[j].phone == m.phone && WrittenTelephone(entry.field(j)).isEmpty());
            if (gap) {
                line.append(';');
                line.append(FieldParam);
                line.append('=');
                line.append(m.column);
            }
            line.append(':');
            AppendUtf8(&line, written, false);
        } else if (!text.isEmpty()) {
            line.append(':');
            AppendUtf8(&line, text, true);
        } else {
            continue;
        }
        AppendFoldedLine(&out, line);
    }
    out.append("END:VCARD\r\n");
}

namespace {

// The UTF-8 of each byte of code page 1252, as TextCodec decodes it.
struct Utf8Bytes
{
    quint8 size;
    char bytes[3];
};

const std::array<Utf8Bytes, 256>& cp1252Utf8()
{
    static const std::array<Utf8Bytes, 256> table = [] {
        std::array<Utf8Bytes, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QByteArray utf8 = TextCodec::decode(QByteArrayView(&byte, 1)).toUtf8();
            t[b].size = quint8(utf8.size());
            for (qsizetype i = 0; i < utf8.size() && i < 3; ++i)
                t[b].bytes[i] = utf8.at(i);
        }
        return t;
    }();
    return table;
}

// The bytes whose characters have no place in a vCard (control characters
// but line breaks and tabs), as AppendVCard leaves them out.
bool isControlByte(quint8 b)
{
    return (b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F || b == 0x81 ||
           b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// What QString::trimmed takes off: the blanks of the code page.
bool isBlankByte(quint8 b)
{
    return b == ' ' || (b >= 0x09 && b <= 0x0D) || b == 0xA0;
}

// Eight bytes at a time: whether any is below 0x20 or above 0x7E (a control
// character, a line break or a byte beyond ASCII), and whether any is one
// that an escape is written for.
constexpr quint64 Ones = 0x0101010101010101ULL;
constexpr quint64 Highs = 0x8080808080808080ULL;
inline bool anyNotPrintable(quint64 x)
{
    return (((x - Ones * 0x20) & ~x) | ((x + Ones * (0x80 - 0x7F)) | x)) & Highs;
}
inline bool anyByte(quint64 x, char c)
{
    const quint64 y = x ^ (Ones * quint8(c));
    return (y - Ones) & ~y & Highs;
}
inline quint64 eightAt(const char* p)
{
    quint64 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// A text of the record (code page 1252) without its control characters
// (with `dropControls`) and with its line breaks as ", " (with `oneLine`):
// the text itself, without a copy, where that changes nothing.
QByteArray cleaned(QByteArrayView text, bool dropControls, bool oneLine)
{
    // Which bytes each of the two changes touches, looked up once a byte.
    static const std::array<quint8, 256> touched = [] {
        std::array<quint8, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[b] = quint8((isControlByte(quint8(b)) ? 1 : 0) | (b == '\r' || b == '\n' ? 2 : 0));
        return t;
    }();
    const quint8 mask = quint8((dropControls ? 1 : 0) | (oneLine ? 2 : 0));
    // Printable ASCII has neither: passed over eight bytes at a time.
    qsizetype plain = 0;
    while (plain + 8 <= text.size() && !anyNotPrintable(eightAt(text.data() + plain)))
        plain += 8;
    bool change = false;
    for (const char c : text.sliced(plain)) {
        if (touched[quint8(c)] & mask) {
            change = true;
            break;
        }
    }
    if (!change)
        return QByteArray::fromRawData(text.data(), text.size());
    QByteArray out;
    out.reserve(text.size() * 2);
    // Controls first, as AppendVCard takes them out before anything else.
    QByteArray kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (!(dropControls && isControlByte(quint8(c))))
            kept.append(c);
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const char c = kept.at(i);
        if (oneLine && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < kept.size() && kept.at(i + 1) == '\n')
                ++i;
            out.append(", ", 2);
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArrayView trimmedBytes(QByteArrayView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlankByte(quint8(text.at(from))))
        ++from;
    while (to > from && isBlankByte(quint8(text.at(to - 1))))
        --to;
    return text.sliced(from, to - from);
}

// WrittenTelephone of a stored telephone, in code page 1252 (one byte a
// character, so its positions are the text's).
QByteArrayView writtenTelephone(QByteArrayView stored)
{
    if (!stored.startsWith("()"))
        return stored;
    const QByteArrayView bare = stored.sliced(2);
    if (bare.startsWith('(')) {
        const qsizetype close = bare.indexOf(')');
        if (close >= 1 && close <= 4)
            return stored; // it would be read back as an area code
    }
    return bare;
}

// Appends `text` (code page 1252) to `out` in UTF-8; with `escape` as
// AppendUtf8 escapes it.
template <typename Buffer> void appendCp1252(Buffer& out, QByteArrayView text, bool escape)
{
    const auto& utf8 = cp1252Utf8();
    const char* in = text.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // A run of ASCII that needs no escape goes in one piece.
        qsizetype j = i;
        while (j + 8 <= size) {
            const quint64 x = eightAt(in + j);
            if (anyNotPrintable(x) ||
                (escape && (anyByte(x, '\\') || anyByte(x, ',') || anyByte(x, ';'))))
                break;
            j += 8;
        }
        for (; j < size; ++j) {
            const quint8 b = quint8(in[j]);
            if (b >= 0x80 ||
                (escape && (b == '\\' || b == ',' || b == ';' || b == '\r' || b == '\n')))
                break;
        }
        if (j > i)
            out.append(in + i, j - i);
        if (j == size)
            break;
        const quint8 b = quint8(in[j]);
        i = j + 1;
        if (b >= 0x80) {
            out.append(utf8[b].bytes, utf8[b].size);
        } else if (b == '\r' || b == '\n') {
            if (b == '\r' && i < size && in[i] == '\n')
                ++i;
            out.append("\\n", 2);
        } else {
            const char escaped[2] = {'\\', char(b)};
            out.append(escaped, 2);
        }
    }
}

} // namespace

void AppendVCardOfRecord(QByteArray* output,
                         const QByteArrayView (&record)[EntryRecord::FieldCount])
{
    const auto& componentFields = ComponentFields().fields;
    const auto& inComponents = ComponentFields().in;
    QByteArray fields[EntryRecord::FieldCount]; // without control characters
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        fields[i] = cleaned(record[i], true, false);

    QByteArray& out = *output;
    out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    static thread_local std::string line;
    const auto structured = [&](const char* property, int which, int components) {
        line.clear();
        line.append(property);
        line += ':';
        for (int c = 0; c < components; ++c) {
            if (c > 0)
                line += ';';
            if (const int i = componentFields[which][c]; i >= 0)
                appendCp1252(line, cleaned(fields[i], false, true), true);
        }
        AppendFoldedLine(&out, QByteArrayView(line.data(), qsizetype(line.size())));
    };
    structured("N", 0, NameComponents);

    line.clear();
    line.append("FN:");
    bool first = true;
    for (const int i : {1, 2, 0}) { // FirstName, MiddleInitial, LastName
        const QByteArray one = cleaned(fields[i], false, true);
        const QByteArrayView name = trimmedBytes(one);
        if (name.isEmpty())
            continue;
        if (!first)
            line += ' ';
        first = false;
        appendCp1252(line, name, true);
    }
    AppendFoldedLine(&out, QByteArrayView(line.data(), qsizetype(line.size())));

    bool hasAddress = false;
    for (const int i : componentFields[1])
        hasAddress = hasAddress || (i >= 0 && !fields[i].isEmpty());
    if (hasAddress)
        structured("ADR", 1, AddressComponents);

    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const FieldMapping& m = Mapping[i];
        if (inComponents[i])
            continue;
        const QByteArray& text = fields[i];
        line.clear();
        line.append(m.property);
        if (m.typeParam) {
            line.append(";TYPE=");
            line.append(m.typeParam);
        }
        if (m.kind == FieldKind::Telephone) {
            const QByteArray written = cleaned(writtenTelephone(text), false, true);
            if (written.isEmpty())
                continue;
            bool gap = false;
            for (int j = 0; j < i; ++j)
                gap = gap || (Mapping[j].phone == m.phone && writtenTelephone(fields[j]).isEmpty());
            if (gap) {
                line += ';';
                line.append(FieldParam);
                line += '=';
                line.append(m.column);
            }
            line += ':';
            appendCp1252(line, written, false);
        } else if (!text.isEmpty()) {
            line += ':';
            appendCp1252(line, text, true);
        } else {
            continue;
        }
        AppendFoldedLine(&out, QByteArrayView(line.data(), qsizetype(line.size())));
    }
    out.append("END:VCARD\r\n");
}

void AppendCsvRowOfRecord(QByteArray* out, const QByteArrayView (&fields)[EntryRecord::FieldCount])
{
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (i > 0)
            out->append(',');
        const QByteArrayView text =
            Mapping[i].kind == FieldKind::Telephone ? writtenTelephone(fields[i]) : fields[i];
        bool quote = false;
        for (const char c : text)
            quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
        if (!quote) {
            appendCp1252(*out, text, false);
            continue;
        }
        out->append('"');
        qsizetype start = 0;
        for (qsizetype q; (q = text.indexOf('"', start)) >= 0; start = q + 1) {
            appendCp1252(*out, text.sliced(start, q - start), false);
            out->append("\"\"", 2);
        }
        appendCp1252(*out, text.sliced(start), false);
        out->append('"');
    }
    out->append("\r\n", 2);
}

QByteArray CsvHeader()
{
    QStringList names;
    for (const FieldMapping& m : Mapping)
        names.append(QLatin1String(m.column));
    return CsvLine(names);
}

void AppendCsvRow(QByteArray* out, const EntryRecord& entry)
{
    // As CsvLine writes it, straight into `out`.
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (i > 0)
            out->append(',');
        const QString text = Mapping[i].kind == FieldKind::Telephone
                                 ? WrittenTelephone(entry.field(i))
                                 : entry.field(i);
        const bool quote = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
        });
        if (!quote) {
            AppendUtf8(out, text, false);
            continue;
        }
        out->append('"');
        qsizetype start = 0;
        for (qsizetype q; (q = text.indexOf(u'"', start)) >= 0; start = q + 1) {
            AppendUtf8(out, QStringView(text).sliced(start, q - start), false);
            out->append("\"\"", 2);
        }
        AppendUtf8(out, QStringView(text).sliced(start), false);
        out->append('"');
    }
    out->append("\r\n", 2);
}

QByteArray CsvRowOf(const EntryRecord& entry)
{
    QStringList fields;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const QString& text = entry.field(i);
        fields.append(Mapping[i].kind == FieldKind::Telephone ? WrittenTelephone(text) : text);
    }
    return CsvLine(fields);
}

namespace {

// What a column of a CSV file gives, by its name.
enum class Role {
    Field,    // one field, taken from the first column of best rank that is filled
    Middle,   // middle names: their initial
    FullName, // a whole name, split as FN is when no other column names the person
    Company,  // the name of a company: the last name when no person is named
    Voice,    // a telephone for Tel1 and Tel2, the first two filled by rank
    Labelled, // a telephone whose kind another column says (Google's "Phone 1 - Type")
    FaxPager, // for FaxBeeper
    Address,  // part of one address of several: the filled one of best rank is taken
    Ignored,  // says something about another column ("E-mail Type")
};

struct ColumnRole
{
    Role role = Role::Ignored;
    int field = -1;
    int rank = 0; // lower comes first; for Address the address's rank
};

// Column names with case, blanks and punctuation taken out: "E-mail 1 -
// Value" is "email1value".
QString normalizedColumn(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    }
    return out;
}

enum FieldIndex {
    Last,
    First,
    Initial,
    Addr1,
    Addr2,
    City,
    State,
    Zip,
    Tel1,
    Tel2,
    Fax,
    Mail,
    Notes
};

// The column names of the book's own export and of the exports of the common
// mail programs, webmail and spreadsheets.
const QHash<QString, ColumnRole>& columnRoles()
{
    static const QHash<QString, ColumnRole> roles = [] {
        QHash<QString, ColumnRole> r;
        const auto add = [&r](std::initializer_list<const char*> names, Role role, int field,
                              int rank) {
            for (const char* n : names)
                r.insert(QString::fromLatin1(n), {role, field, rank});
        };
        add({"lastname", "familyname", "last", "surname"}, Role::Field, Last, 0);
        add({"firstname", "givenname", "first"}, Role::Field, First, 0);
        add({"middleinitial"}, Role::Field, Initial, 0);
        add({"middlename", "additionalname", "middle"}, Role::Middle, Initial, 0);
        add({"name", "displayname", "fullname"}, Role::FullName, -1, 0);
        add({"company", "organization", "organisation", "organizationname", "organization1name"},
            Role::Company, -1, 0);

        add({"tel1"}, Role::Field, Tel1, 0);
        add({"tel2"}, Role::Field, Tel2, 0);
        add({"faxbeeper"}, Role::Field, Fax, 0);
        add({"homephone", "homephone2", "home", "phone", "telephone", "tel", "phonenumber",
             "telephonenumber"},
            Role::Voice, -1, 0);
        add({"mobilephone", "mobile", "mobilenumber", "cellphone", "cell"}, Role::Voice, -1, 1);
        add({"businessphone", "businessphone2", "workphone", "work"}, Role::Voice, -1, 2);
        add({"otherphone", "primaryphone", "primary", "carphone", "companymainphone"}, Role::Voice,
            -1, 3);
        add({"businessfax", "homefax", "fax", "faxnumber"}, Role::FaxPager, -1, 0);
        add({"otherfax", "pager", "pagernumber"}, Role::FaxPager, -1, 1);

        add({"email", "emailaddress", "primaryemail", "email1value"}, Role::Field, Mail, 0);
        add({"secondaryemail", "email2address", "email2value", "alternateemail1"}, Role::Field,
            Mail, 1);
        add({"email3address", "email3value", "alternateemail2", "email4value"}, Role::Field, Mail,
            2);
        add({"comments", "notes", "note"}, Role::Field, Notes, 0);

        // Addresses: the home one before a plain one, the business one, the
        // other one; the parts as each program names them.
        const std::pair<const char*, int> prefixes[] = {
            {"home", 0}, {"", 1}, {"business", 2}, {"work", 2}, {"other", 3}};
        const std::pair<const char*, int> parts[] = {
            {"street", Addr1},   {"address", Addr1},  {"street2", Addr2}, {"address2", Addr2},
            {"city", City},      {"town", City},      {"state", State},   {"region", State},
            {"county", State},   {"province", State}, {"zip", Zip},       {"zipcode", Zip},
            {"postalcode", Zip}, {"postcode", Zip}};
        for (const auto& [prefix, rank] : prefixes) {
            for (const auto& [part, field] : parts)
                r.insert(QLatin1String(prefix) + QLatin1String(part), {Role::Address, field, rank});
        }
        r.insert(QStringLiteral("address1"), {Role::Address, Addr1, 1});
        for (int n = 1; n <= 3; ++n) {
            const QString address = QStringLiteral("address%1").arg(n);
            const int rank = n == 1 ? 1 : 3 + n;
            for (const auto& [part, field] :
                 {std::pair{"street", Addr1}, std::pair{"extendedaddress", Addr2},
                  std::pair{"city", City}, std::pair{"region", State},
                  std::pair{"postalcode", Zip}})
                r.insert(address + QLatin1String(part), {Role::Address, field, rank});
            for (const char* about : {"type", "label", "formatted"})
                r.insert(address + QLatin1String(about), {Role::Ignored, -1, 0});
            const QString phone = QStringLiteral("phone%1").arg(n);
            r.insert(phone + QLatin1String("value"), {Role::Labelled, -1, n});
            r.insert(QStringLiteral("phone%1value").arg(n + 3), {Role::Labelled, -1, n + 3});
            for (const QString& about :
                 {phone + QLatin1String("type"), phone + QLatin1String("label"),
                  QStringLiteral("phone%1type").arg(n + 3),
                  QStringLiteral("phone%1label").arg(n + 3), QStringLiteral("email%1type").arg(n),
                  QStringLiteral("email%1label").arg(n),
                  QStringLiteral("email%1displayname").arg(n)})
                r.insert(about, {Role::Ignored, -1, 0});
        }
        add({"emailtype", "emaildisplayname"}, Role::Ignored, -1, 0);
        // What Outlook writes for every contact, filled or not.
        add({"gender", "priority", "sensitivity", "private"}, Role::Ignored, -1, 0);
        return r;
    }();
    return roles;
}

// The kind a label gives a telephone ("Mobile", "Work Fax", "* Home").
ColumnRole labelledPhone(const QString& label)
{
    const QString l = label.toLower();
    if (l.contains(QLatin1String("fax")) || l.contains(QLatin1String("pager")))
        return {Role::FaxPager, -1, 0};
    if (l.contains(QLatin1String("home")))
        return {Role::Voice, -1, 0};
    if (l.contains(QLatin1String("mobile")) || l.contains(QLatin1String("cell")))
        return {Role::Voice, -1, 1};
    if (l.contains(QLatin1String("work")))
        return {Role::Voice, -1, 2};
    return {Role::Voice, -1, l.trimmed().isEmpty() ? 0 : 3};
}

struct Column
{
    QString name; // as the header has it
    ColumnRole role;
    bool known = false;
    int labelColumn = -1; // for Role::Labelled
};

} // namespace

bool ContactsFromCsv(const QByteArray& data, QList<Contact>* contacts, QString* error)
{
    return ForEachCsvContact(data, error, [contacts](Contact& c) { contacts->append(c); });
}

bool ForEachCsvContact(const QByteArray& data, QString* error,
                       const std::function<void(Contact&)>& take)
{
    return ForEachCsvContactInParts(data, error, 1,
                                    [&take](int, Contact& contact) { take(contact); });
}

bool ForEachCsvContactInParts(const QByteArray& data, QString* error, int parts,
                              const std::function<void(int part, Contact&)>& take)
{
    const auto utf8 = [](QByteArrayView bytes, bool* ok) {
        *ok = bytes.isValidUtf8();
        return QString::fromUtf8(bytes);
    };

    // What each column gives, by its name in the header.
    QList<Column> columns;
    QHash<QString, int> byName;
    bool header = true;
    bool refused = false;

    // Candidates for each field, with their rank and column.
    struct Candidate
    {
        int rank;
        qsizetype column;
        QString text;
    };
    using Candidates = QVarLengthArray<Candidate, 4>;

    const auto readHeader = [&](const QByteArrayView* cells, qsizetype count) {
        bool names = false;
        bool phones = false;
        QStringList seen;
        for (qsizetype c = 0; c < count; ++c) {
            bool ok = true;
            Column column;
            column.name = utf8(cells[c], &ok).trimmed();
            const QString key = normalizedColumn(column.name);
            const auto it = columnRoles().constFind(key);
            if (ok && it != columnRoles().cend() && !byName.contains(key)) {
                column.role = *it;
                column.known = true;
                const Role role = column.role.role;
                const int field = column.role.field;
                names =
                    names || role == Role::Middle || role == Role::FullName ||
                    (role == Role::Field && (field == Last || field == First || field == Initial));
                phones = phones || role == Role::Voice || role == Role::FaxPager ||
                         role == Role::Labelled ||
                         (role == Role::Field && (field == Tel1 || field == Tel2 || field == Fax));
            }
            byName.insert(key, int(columns.size()));
            if (!column.name.isEmpty())
                seen.append(column.name);
            columns.append(column);
        }
        for (Column& column : columns) {
            if (column.role.role == Role::Labelled) {
                const QString label = QStringLiteral("phone%1type").arg(column.role.rank);
                column.labelColumn = byName.value(
                    label, byName.value(QStringLiteral("phone%1label").arg(column.role.rank), -1));
            }
        }
        if (!names && !phones) {
            *error = QStringLiteral("No column names a name or a telephone; the columns are: %1.")
                         .arg(seen.isEmpty() ? QStringLiteral("(none)")
                                             : seen.join(QStringLiteral(", ")));
            return false;
        }
        return true;
    };

    const auto readRow = [&](int part, int line, const QByteArrayView* cells, qsizetype cellCount,
                             bool closed) {
        Contact contact;
        contact.line = line;
        contact.entry = EmptyEntry();
        EntryRecord& entry = contact.entry;

        QVarLengthArray<QString, 32> texts;
        texts.reserve(cellCount);
        for (qsizetype c = 0; c < cellCount; ++c) {
            bool ok = true;
            texts.append(utf8(cells[c], &ok));
            if (!ok && contact.problem.isEmpty())
                contact.problem =
                    QStringLiteral("The row cannot be read: its %1 is not text in UTF-8.")
                        .arg(c < columns.size() && !columns.at(c).name.isEmpty()
                                 ? columns.at(c).name
                                 : QStringLiteral("column %1").arg(c + 1));
        }
        const auto columnName = [&](qsizetype c) {
            return c < columns.size() && !columns.at(c).name.isEmpty()
                       ? columns.at(c).name
                       : QStringLiteral("column %1").arg(c + 1);
        };

        Candidates fieldCandidates[EntryRecord::FieldCount];
        Candidates voices, faxes, middles, fullNames, companies;
        // The filled columns of addresses, with the address's rank.
        QVarLengthArray<std::pair<int, qsizetype>, 8> addresses;
        for (qsizetype c = 0; c < texts.size(); ++c) {
            QString text = texts.at(c);
            if (text.isEmpty())
                continue;
            if (c >= columns.size() || !columns.at(c).known) {
                count(&contact, columnName(c));
                continue;
            }
            ColumnRole role = columns.at(c).role;
            if (role.role == Role::Labelled) {
                const int label = columns.at(c).labelColumn;
                role =
                    labelledPhone(label >= 0 && label < texts.size() ? texts.at(label) : QString());
            }
            // Google puts several values in one cell, " ::: " between them.
            if ((role.role == Role::Voice || role.role == Role::FaxPager ||
                 (role.role == Role::Field && role.field == Mail)) &&
                text.contains(QLatin1String(" ::: "))) {
                const QStringList several = text.split(QStringLiteral(" ::: "));
                text = several.first();
                for (qsizetype k = 1; k < several.size(); ++k)
                    count(&contact, columnName(c));
            }
            const Candidate candidate{role.rank, c, text};
            switch (role.role) {
            case Role::Field:
                fieldCandidates[role.field].append(candidate);
                break;
            case Role::Middle:
                middles.append(candidate);
                break;
            case Role::FullName:
                fullNames.append(candidate);
                break;
            case Role::Company:
                companies.append(candidate);
                break;
            case Role::Voice:
            case Role::Labelled:
                voices.append(candidate);
                break;
            case Role::FaxPager:
                faxes.append(candidate);
                break;
            case Role::Address:
                addresses.append({role.rank, c});
                break;
            case Role::Ignored:
                break;
            }
        }
        const auto byRank = [](Candidates& list) {
            if (list.size() > 1)
                std::stable_sort(
                    list.begin(), list.end(),
                    [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
        };
        // The best one is taken; the others are left out.
        const auto takeBest = [&](Candidates& list, QString* text) {
            byRank(list);
            for (qsizetype k = 0; k < list.size(); ++k) {
                if (k == 0)
                    *text = list.at(k).text;
                else
                    count(&contact, columnName(list.at(k).column));
            }
            return !list.isEmpty();
        };

        for (int f = 0; f < EntryRecord::FieldCount; ++f) {
            QString text;
            if (takeBest(fieldCandidates[f], &text))
                entry.field(f) = fieldText(f, text);
        }
        if (QString text; entry.MiddleInitial.isEmpty() && takeBest(middles, &text))
            entry.MiddleInitial = MiddleInitialOf(oneLine(text));
        else
            for (const Candidate& m : middles)
                count(&contact, columnName(m.column));

        // One address: the filled one of best rank.
        if (addresses.size() > 1)
            std::stable_sort(addresses.begin(), addresses.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (qsizetype k = 0; k < addresses.size(); ++k) {
            const qsizetype c = addresses.at(k).second;
            const bool addressTaken = addresses.at(k).first != addresses.front().first;
            const int f = columns.at(c).role.field;
            if (!addressTaken && entry.field(f).isEmpty())
                entry.field(f) = fieldText(f, texts.at(c));
            else if (addressTaken)
                count(&contact, columnName(c));
            else
                entry.field(f) += QStringLiteral(", ") + fieldText(f, texts.at(c));
        }

        // Telephones: the first two filled by rank to Tel1 and Tel2 (where the
        // file does not fill them itself), a fax or pager to FaxBeeper.
        byRank(voices);
        byRank(faxes);
        QVarLengthArray<QString, 4> placed;
        const auto placePhones = [&](Candidates& list, std::initializer_list<int> fields) {
            QVarLengthArray<int, 2> free;
            for (int f : fields) {
                if (entry.field(f) == u"()")
                    free.append(f);
            }
            for (const Candidate& phone : list) {
                const QString number = oneLine(phone.text).trimmed();
                if (placed.contains(number))
                    continue; // the same number under two kinds
                if (free.isEmpty()) {
                    count(&contact, columnName(phone.column));
                    continue;
                }
                entry.field(free.front()) = StoredTelephone(number);
                free.remove(0);
                placed.append(number);
            }
        };
        placePhones(voices, {Tel1, Tel2});
        placePhones(faxes, {Fax});

        // A whole name is split as FN is, unless it is the company's; a
        // company's name goes whole into the last name.
        QString fullName, company;
        takeBest(fullNames, &fullName);
        takeBest(companies, &company);
        fullName = oneLine(fullName).simplified();
        company = oneLine(company).simplified();
        const bool person = !entry.LastName.isEmpty() || !entry.FirstName.isEmpty() ||
                            !entry.MiddleInitial.isEmpty();
        bool companyTaken = false;
        if (!person && !fullName.isEmpty() && fullName != company) {
            splitFullName(fullName, &entry);
        } else if (!person && (!company.isEmpty() || !fullName.isEmpty())) {
            entry.LastName = company.isEmpty() ? fullName : company;
            companyTaken = !company.isEmpty();
        }
        if (!company.isEmpty() && !companyTaken)
            count(&contact, columnName(companies.first().column));

        if (!closed)
            contact.problem = QStringLiteral("A quoted field runs to the end of the file.");
        take(part, contact);
    };

    // With one part each row is made a contact as soon as it is read; with
    // more, the rows are found first (a field put together from pieces kept
    // in a copy of its own) and the parts read at once, each on a thread.
    struct Row
    {
        int line;
        bool closed;
        size_t first; // in `cells`
        size_t count;
    };
    const bool keep = parts > 1;
    std::vector<QByteArrayView> cells;
    std::vector<Row> rows;
    std::vector<QByteArray> pieces; // fields that are no view of `data`
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    ForEachCsvRecord(data, CsvSeparator(data),
                     [&](int line, const QByteArrayView* fields, qsizetype count, bool closed) {
                         if (header) {
                             header = false;
                             refused = !readHeader(fields, count);
                             return !refused;
                         }
                         if (!keep) {
                             readRow(0, line, fields, count, closed);
                             return true;
                         }
                         rows.push_back({line, closed, cells.size(), size_t(count)});
                         for (qsizetype c = 0; c < count; ++c) {
                             const QByteArrayView f = fields[c];
                             if (f.isEmpty() || (f.data() >= begin && f.data() + f.size() <= end)) {
                                 cells.push_back(f);
                             } else {
                                 pieces.push_back(f.toByteArray());
                                 cells.push_back(pieces.back());
                             }
                         }
                         return true;
                     });
    if (refused || !keep)
        return !refused;

    const int used = int(std::max<size_t>(1, std::min<size_t>(size_t(parts), rows.size())));
    const auto readPart = [&](int part) {
        const size_t from = rows.size() * size_t(part) / size_t(used);
        const size_t to = rows.size() * size_t(part + 1) / size_t(used);
        for (size_t k = from; k < to; ++k) {
            const Row& r = rows[k];
            readRow(part, r.line, cells.data() + r.first, qsizetype(r.count), r.closed);
        }
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < used; ++part)
        threads.emplace_back(readPart, part);
    readPart(0);
    for (std::thread& t : threads)
        t.join();
    return true;
}
