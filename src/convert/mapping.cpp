#include "mapping.h"

#include "csv.h"

#include <QStringDecoder>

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

namespace {

constexpr int NameComponents = 5;    // family; given; additional; prefixes; suffixes
constexpr int AddressComponents = 7; // post office box; extended; street; locality; region;
                                     // postal code; country

// Properties that say something about the card itself, not the contact: they
// are not counted as left out.
bool isAboutTheCard(const QByteArray& name)
{
    return name == "VERSION" || name == "PRODID" || name == "REV" || name == "UID" ||
           name == "FN" || name == "N";
}

// Kinds of TEL that are not for talking to, unless VOICE or CELL is named too.
bool isVoice(const VCardProperty& tel)
{
    const QList<QByteArray> types = tel.types();
    if (types.contains("VOICE") || types.contains("CELL"))
        return true;
    for (const char* other : {"MODEM", "BBS", "DATA", "VIDEO", "TEXT", "TEXTPHONE"}) {
        if (types.contains(QByteArray(other)))
            return false;
    }
    return true;
}

PhoneKind phoneKindOf(const VCardProperty& tel)
{
    if (tel.hasType("FAX") || tel.hasType("PAGER"))
        return PhoneKind::FaxPager;
    return isVoice(tel) ? PhoneKind::Voice : PhoneKind::None;
}

QString oneLine(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    out.replace(QLatin1String("\n"), QLatin1String(", "));
    return out;
}

QString crlfLines(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    out.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return out;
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

void count(Contact* contact, const QString& what)
{
    contact->leftOut[what] += 1;
}

} // namespace

QString Contact::name() const
{
    const QString both = (entry.FirstName + u' ' + entry.LastName).trimmed();
    return both.isEmpty() ? QStringLiteral("(no name)") : both;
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
    const EntryRecord empty = EmptyEntry();
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (entry.field(i) != empty.field(i))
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
    Contact contact;
    contact.line = card.line;
    contact.entry = EmptyEntry();
    EntryRecord& entry = contact.entry;
    const QByteArray& version = card.version;

    QString problem;
    const auto decoded = [&](const VCardProperty& p) {
        QString why;
        const QString text = DecodedValue(p, &why);
        if (!why.isEmpty() && problem.isEmpty())
            problem = why;
        return text;
    };

    const VCardProperty* name = nullptr;
    const VCardProperty* fullName = nullptr;
    const VCardProperty* address = nullptr;
    int phonesTaken[3] = {0, 0, 0}; // by PhoneKind
    bool emailTaken = false;
    bool noteTaken = false;

    for (const VCardProperty& p : card.properties) {
        if (p.value.isEmpty() && p.name != "TEL")
            continue;
        if (p.name == "N") {
            if (name)
                count(&contact, QStringLiteral("N"));
            else
                name = &p;
        } else if (p.name == "FN") {
            if (!fullName)
                fullName = &p;
        } else if (p.name == "ADR") {
            if (address)
                count(&contact, QStringLiteral("ADR"));
            else
                address = &p;
        } else if (p.name == "TEL") {
            const PhoneKind kind = phoneKindOf(p);
            int field = -1;
            for (int i = 0; i < EntryRecord::FieldCount; ++i) {
                if (Mapping[i].phone == kind && kind != PhoneKind::None &&
                    Mapping[i].nth == phonesTaken[int(kind)])
                    field = i;
            }
            if (field < 0) {
                if (!p.value.isEmpty())
                    count(&contact, QStringLiteral("TEL"));
                continue;
            }
            ++phonesTaken[int(kind)];
            QString number = decoded(p);
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            entry.field(field) = fieldText(field, number);
        } else if (p.name == "EMAIL") {
            if (emailTaken) {
                count(&contact, QStringLiteral("EMAIL"));
                continue;
            }
            emailTaken = true;
            const int field = fieldFor("EMAIL");
            entry.field(field) = fieldText(field, UnescapeValue(decoded(p), version));
        } else if (p.name == "NOTE") {
            if (noteTaken) {
                count(&contact, QStringLiteral("NOTE"));
                continue;
            }
            noteTaken = true;
            const int field = fieldFor("NOTE");
            entry.field(field) = fieldText(field, UnescapeValue(decoded(p), version));
        } else if (!isAboutTheCard(p.name)) {
            count(&contact, QString::fromLatin1(p.name));
        }
    }

    // N gives the names; FN only when N is missing or empty, as phones write
    // it for a company.
    bool named = false;
    if (name) {
        const QStringList parts =
            components(decoded(*name), version, NameComponents, QStringLiteral(" "));
        for (int i = 0; i < NameComponents; ++i)
            named = named || !parts.at(i).trimmed().isEmpty();
        if (named) {
            for (int i = 0; i < EntryRecord::FieldCount; ++i) {
                if (qstrcmp(Mapping[i].property, "N") != 0)
                    continue;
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
    if (!named && fullName)
        splitFullName(UnescapeValue(decoded(*fullName), version), &entry);

    if (address) {
        const QStringList parts =
            components(decoded(*address), version, AddressComponents, QString());
        for (int i = 0; i < EntryRecord::FieldCount; ++i) {
            if (qstrcmp(Mapping[i].property, "ADR") == 0)
                entry.field(i) = fieldText(i, parts.at(Mapping[i].component));
        }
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

QByteArray VCardOf(const EntryRecord& entry)
{
    QString n[NameComponents];
    QString adr[AddressComponents];
    bool hasAddress = false;
    QByteArray out = FoldedLine(QStringLiteral("BEGIN:VCARD"));
    out += FoldedLine(QStringLiteral("VERSION:3.0"));
    QByteArray rest;

    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const FieldMapping& m = Mapping[i];
        const QString& text = entry.field(i);
        const QString type =
            m.typeParam ? QStringLiteral(";TYPE=") + QLatin1String(m.typeParam) : QString();
        if (qstrcmp(m.property, "N") == 0) {
            n[m.component] = EscapeText(oneLine(text));
        } else if (qstrcmp(m.property, "ADR") == 0) {
            adr[m.component] = EscapeText(oneLine(text));
            hasAddress = hasAddress || !text.isEmpty();
        } else if (m.kind == FieldKind::Telephone) {
            // A telephone is no text value and is written as it is. An empty
            // one is left out, unless a later one of its kind would move up.
            const QString written = oneLine(WrittenTelephone(text));
            bool later = false;
            for (int j = i + 1; j < EntryRecord::FieldCount; ++j)
                later = later || (Mapping[j].phone == m.phone &&
                                  !WrittenTelephone(entry.field(j)).isEmpty());
            if (!written.isEmpty() || later)
                rest += FoldedLine(QLatin1String(m.property) + type + u':' + written);
        } else if (!text.isEmpty()) {
            rest += FoldedLine(QLatin1String(m.property) + type + u':' + EscapeText(text));
        }
    }

    QStringList names;
    for (const QString& part : {entry.FirstName, entry.MiddleInitial, entry.LastName}) {
        if (!oneLine(part).trimmed().isEmpty())
            names.append(oneLine(part).trimmed());
    }
    out += FoldedLine(QStringLiteral("N:") + QStringList(n, n + NameComponents).join(u';'));
    out += FoldedLine(QStringLiteral("FN:") + EscapeText(names.join(u' ')));
    if (hasAddress)
        out += FoldedLine(QStringLiteral("ADR:") +
                          QStringList(adr, adr + AddressComponents).join(u';'));
    out += rest;
    out += FoldedLine(QStringLiteral("END:VCARD"));
    return out;
}

QByteArray CsvHeader()
{
    QStringList names;
    for (const FieldMapping& m : Mapping)
        names.append(QLatin1String(m.column));
    return CsvLine(names);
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

bool ContactsFromCsv(const QByteArray& data, QList<Contact>* contacts, QString* error)
{
    const QList<CsvRecord> records = ReadCsv(data);
    if (records.isEmpty())
        return true;

    const auto utf8 = [](const QByteArray& bytes, bool* ok) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        *ok = !decoder.hasError();
        return text;
    };

    // Which field each column fills, by its name in the header; -1 for none.
    QList<int> columnField;
    QStringList columnName;
    bool any = false;
    for (const QByteArray& cell : records.first().fields) {
        bool ok = true;
        const QString name = utf8(cell, &ok).trimmed();
        int field = -1;
        for (int i = 0; i < EntryRecord::FieldCount && ok; ++i) {
            if (name.compare(QLatin1String(Mapping[i].column), Qt::CaseInsensitive) == 0 &&
                !columnField.contains(i))
                field = i;
        }
        any = any || field >= 0;
        columnField.append(field);
        columnName.append(name);
    }
    if (!any) {
        QStringList names;
        for (const FieldMapping& m : Mapping)
            names.append(QLatin1String(m.column));
        *error = QStringLiteral("Its first line names none of the fields %1, separated by commas.")
                     .arg(names.join(QStringLiteral(", ")));
        return false;
    }

    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records.at(r);
        Contact contact;
        contact.line = record.line;
        contact.entry = EmptyEntry();
        for (qsizetype c = 0; c < record.fields.size(); ++c) {
            bool ok = true;
            const QString text = utf8(record.fields.at(c), &ok);
            const int field = c < columnField.size() ? columnField.at(c) : -1;
            const QString column = c < columnName.size() && !columnName.at(c).isEmpty()
                                       ? columnName.at(c)
                                       : QStringLiteral("column %1").arg(c + 1);
            if (!ok && contact.problem.isEmpty())
                contact.problem =
                    QStringLiteral("The row cannot be read: its %1 is not text in UTF-8.")
                        .arg(column);
            if (field >= 0)
                contact.entry.field(field) = fieldText(field, text);
            else if (!text.isEmpty())
                count(&contact, column);
        }
        if (!record.closed)
            contact.problem = QStringLiteral("A quoted field runs to the end of the file.");
        contacts->append(contact);
    }
    return true;
}
