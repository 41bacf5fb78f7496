#include "convert/vcardedit.h"

#include "convert/mapping.h"

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

struct Line
{
    qsizetype start;   // first byte
    qsizetype textEnd; // its line end
    qsizetype end;     // behind its line end
};

// Lines as the reader counts them: ending in CR LF, LF or a lone CR, the
// first one after a byte order mark at the file's start.
QList<Line> linesOf(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype start = data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    for (qsizetype i = start; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype textEnd = i;
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
            ++i;
        lines.append({start, textEnd, i + 1});
        start = i + 1;
    }
    if (start < data.size())
        lines.append({start, data.size(), data.size()});
    return lines;
}

bool isEnd(const QByteArray& data, const Line& line)
{
    QByteArray text = data.mid(line.start, line.textEnd - line.start);
    if (text.startsWith(Utf8Bom))
        text = text.mid(Utf8Bom.size());
    return text.trimmed().compare("END:VCARD", Qt::CaseInsensitive) == 0;
}

// A head without what said how its old value was encoded: the new value is
// written as EncodedValueFor says.
QString plainHead(const QByteArray& head)
{
    const QList<QByteArrayView> parts = ViewsOutsideQuotes(head, ';');
    QByteArray out = parts.first().toByteArray();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArrayView part = parts.at(i);
        const qsizetype eq = part.indexOf('=');
        const QByteArray name =
            (eq < 0 ? QByteArrayView() : part.first(eq)).trimmed().toByteArray().toUpper();
        if (name == "ENCODING" || name == "CHARSET" ||
            (eq < 0 && IsEncodingWord(part.trimmed().toByteArray().toUpper())))
            continue;
        out += ';';
        out += part;
    }
    return QString::fromUtf8(out);
}

QByteArray quotedPrintable(const QByteArray& bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 c = quint8(bytes.at(i));
        const bool lastBlank = c == ' ' && i + 1 == bytes.size();
        if (c < 32 || c > 126 || c == '=' || lastBlank)
            out += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += char(c);
    }
    return out;
}

QString decoded(const VCardProperty& p)
{
    QString why;
    return DecodedValue(p, &why);
}

// Which property (its index in the card) each field is read from, -1 for
// none: every property the fields come from is given a value that names it,
// and the card is read as the import reads it.
QList<int> fieldSources(const VCard& card)
{
    VCard marked = card;
    for (qsizetype k = 0; k < marked.properties.size(); ++k) {
        VCardProperty& p = marked.properties[k];
        const bool wanted = p.name == "N" || p.name == "ADR" || p.name == "TEL" ||
                            p.name == "EMAIL" || p.name == "NOTE";
        if (!wanted || (p.value.isEmpty() && p.name != "TEL"))
            continue;
        p.params.removeIf([](const VCardParam& param) {
            return param.name == "ENCODING" || param.name == "CHARSET";
        });
        const QByteArray mark = 'Q' + QByteArray::number(k);
        if (p.name == "N")
            p.value = mark + ';' + mark + ';' + mark + ";;";
        else if (p.name == "ADR")
            p.value = ';' + mark + ';' + mark + ';' + mark + ';' + mark + ';' + mark + ';';
        else
            p.value = mark;
    }
    const EntryRecord read = ContactFromVCard(marked).entry;
    QList<int> sources;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        QString text = read.field(i);
        if (text.startsWith(QLatin1String("()")))
            text = text.mid(2);
        bool ok = false;
        const int k = text.startsWith(u'Q') ? text.mid(1).toInt(&ok) : -1;
        sources.append(ok && k >= 0 && k < card.properties.size() ? k : -1);
    }
    return sources;
}

// The name a card shows, from the components of its N: prefixes, given,
// additional names, family name, suffixes.
QString nameOfParts(const QStringList& parts, const QByteArray& version)
{
    QStringList words;
    for (int i : {3, 1, 2, 0, 4}) {
        if (i >= parts.size())
            continue;
        QStringList items =
            version == "2.1" ? QStringList{parts.at(i)} : SplitValue(parts.at(i), u',');
        for (const QString& item : items) {
            const QString word = UnescapeValue(item, version).trimmed();
            if (!word.isEmpty())
                words.append(word);
        }
    }
    return words.join(u' ');
}

QString nameOfEntry(const EntryRecord& e)
{
    QStringList words;
    for (const QString& part : {e.FirstName, e.MiddleInitial, e.LastName}) {
        if (!part.trimmed().isEmpty())
            words.append(part.trimmed());
    }
    return words.join(u' ');
}

QStringList partsOf(const VCardProperty& p, int count)
{
    QStringList parts = SplitValue(decoded(p), u';');
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

int lastIndexOf(const VCard& card, const char* name)
{
    for (qsizetype k = card.properties.size() - 1; k >= 0; --k) {
        if (card.properties.at(k).name == name)
            return int(k);
    }
    return -1;
}

// One try at writing `now` into the card; `dropEmptied` leaves out the
// properties whose field was emptied, rather than keeping them empty.
QByteArray edited(const QByteArray& bytes, const EntryRecord& now, bool dropEmptied)
{
    EditableCard e(bytes);
    const VCard& card = e.card();
    const QByteArray& v = card.version;
    const EntryRecord was = ContactFromVCard(card).entry;
    const QList<int> sources = fieldSources(card);
    // A field the card already holds as well as a card can is no change.
    const EntryRecord through = AsReadFromCard(now);
    bool changed[EntryRecord::FieldCount];
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        changed[i] = now.field(i) != was.field(i) && through.field(i) != was.field(i);

    const auto line = [&](int k, const QString& value) {
        QString params;
        const QString encoded = EncodedValueFor(v, value, &params);
        return plainHead(e.head(k)) + params + u':' + encoded;
    };
    const auto newLine = [&](const QString& head, const QString& value) {
        QString params;
        const QString encoded = EncodedValueFor(v, value, &params);
        return head + params + u':' + encoded;
    };

    // Names: only the components of the changed fields, unless the names
    // came from FN (N empty), when all three go into N.
    if (changed[0] || changed[1] || changed[2]) {
        const int k = sources.at(0);
        QStringList parts{QString(), QString(), QString(), QString(), QString()};
        QStringList oldParts = parts;
        bool named = false;
        if (k >= 0) {
            parts = partsOf(card.properties.at(k), 5);
            oldParts = parts;
            for (const QString& part : parts)
                named = named || !UnescapeValue(part, v).trimmed().isEmpty();
        }
        for (int f = 0; f < 3; ++f) {
            if (changed[f] || !named)
                parts[Mapping[f].component] = EscapedFor(v, now.field(f));
        }
        if (k >= 0) {
            e.replace(k, line(k, parts.join(u';')));
        } else {
            int at = lastIndexOf(card, "FN");
            if (at < 0)
                at = lastIndexOf(card, "VERSION");
            e.insertAfter(at, newLine(QStringLiteral("N"), parts.join(u';')));
        }
        // FN follows when it was made from the names, as phones make it.
        for (qsizetype fn = 0; fn < card.properties.size(); ++fn) {
            const VCardProperty& p = card.properties.at(fn);
            if (p.name != "FN" || p.value.isEmpty())
                continue;
            const QString old = UnescapeValue(decoded(p), v).trimmed();
            QString fresh = old;
            if (k >= 0 && named && old == nameOfParts(oldParts, v))
                fresh = nameOfParts(parts, v);
            else if (old == nameOfEntry(was))
                fresh = nameOfEntry(now);
            if (fresh != old)
                e.replace(int(fn), line(int(fn), EscapedFor(v, fresh)));
            break;
        }
    }

    // The address: only the components of the changed fields.
    bool addressChanged = false;
    for (int f = 3; f <= 7; ++f)
        addressChanged = addressChanged || changed[f];
    if (addressChanged) {
        const int k = sources.at(3);
        QStringList parts(7);
        if (k >= 0)
            parts = partsOf(card.properties.at(k), 7);
        for (int f = 3; f <= 7; ++f) {
            if (changed[f] || k < 0)
                parts[Mapping[f].component] = EscapedFor(v, now.field(f));
        }
        bool empty = true;
        for (const QString& part : parts)
            empty = empty && UnescapeValue(part, v).isEmpty();
        bool another = false;
        for (qsizetype j = 0; j < card.properties.size(); ++j)
            another = another || (j != k && card.properties.at(j).name == "ADR" &&
                                  !card.properties.at(j).value.isEmpty());
        if (k >= 0 && empty && !another)
            e.remove(k);
        else if (k >= 0)
            e.replace(k, line(k, parts.join(u';')));
        else if (!empty)
            e.insertAfter(-1, newLine(QStringLiteral("ADR"), parts.join(u';')));
    }

    // Telephones: the very property each came from, its parameters kept.
    int lastTel = lastIndexOf(card, "TEL");
    for (int f = 8; f <= 10; ++f) {
        if (!changed[f])
            continue;
        const int k = sources.at(f);
        QString written = WrittenTelephone(now.field(f));
        if (k >= 0) {
            if (written.isEmpty() && dropEmptied) {
                e.remove(k);
                continue;
            }
            const QString old = decoded(card.properties.at(k));
            if (!written.isEmpty() && old.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                written = old.left(4) + written;
            if (written.isEmpty()) {
                // An empty telephone is no telephone to a reader: it names the
                // field it keeps empty, or the next one would move up.
                QString params;
                const QString encoded = EncodedValueFor(v, written, &params);
                e.replace(k, plainHead(e.head(k)) + QStringLiteral(";X-QUINTABELL-FIELD=") +
                                 QLatin1String(Mapping[f].column) + params + u':' + encoded);
                continue;
            }
            e.replace(k, line(k, written));
        } else if (!written.isEmpty()) {
            e.insertAfter(lastTel,
                          newLine(QStringLiteral("TEL;TYPE=") + QLatin1String(Mapping[f].typeParam),
                                  written));
        }
    }

    // E-mail and comments.
    for (int f : {11, 12}) {
        if (!changed[f])
            continue;
        const int k = sources.at(f);
        const QString text = EscapedFor(v, now.field(f));
        if (k >= 0 && now.field(f).isEmpty() && dropEmptied) {
            e.remove(k);
        } else if (k >= 0) {
            e.replace(k, line(k, text));
        } else if (!text.isEmpty()) {
            const QString head = Mapping[f].typeParam ? QLatin1String(Mapping[f].property) +
                                                            QStringLiteral(";TYPE=") +
                                                            QLatin1String(Mapping[f].typeParam)
                                                      : QString::fromLatin1(Mapping[f].property);
            e.insertAfter(lastIndexOf(card, Mapping[f].property), newLine(head, text));
        }
    }
    return e.bytes();
}

bool readsAs(const QByteArray& bytes, const EntryRecord& now)
{
    const QList<VCard> cards = ReadVCards(bytes);
    if (cards.size() != 1 || !cards.first().complete)
        return false;
    const Contact read = ContactFromVCard(cards.first());
    return read.problem.isEmpty() && CardHolds(read.entry, now);
}

} // namespace

EditableCard::EditableCard(const QByteArray& bytes)
{
    const QList<VCard> cards = ReadVCards(bytes);
    if (cards.size() != 1 || !cards.first().complete)
        return;
    m_card = cards.first();
    const QList<Line> lines = linesOf(bytes);
    // Line numbers count from 1; the card's END:VCARD is the first after its BEGIN.
    int endLine = -1;
    for (int n = m_card.line; n <= lines.size(); ++n) {
        if (isEnd(bytes, lines.at(n - 1))) {
            endLine = n;
            break;
        }
    }
    if (endLine < 0 || m_card.line < 1)
        return;
    const Line& begin = lines.at(m_card.line - 1);
    m_eol = bytes.mid(begin.textEnd, begin.end - begin.textEnd);
    if (m_eol.isEmpty())
        m_eol = "\r\n";
    const auto startOf = [&](int number) { return lines.at(number - 1).start; };
    const qsizetype endStart = startOf(endLine);
    const QList<VCardProperty>& props = m_card.properties;
    m_prefix = bytes.left(props.isEmpty() ? endStart : startOf(props.first().line));
    for (qsizetype k = 0; k < props.size(); ++k) {
        const qsizetype from = startOf(props.at(k).line);
        const qsizetype to = k + 1 < props.size() ? startOf(props.at(k + 1).line) : endStart;
        m_units.append(bytes.mid(from, to - from));
    }
    m_insertions.resize(m_units.size());
    m_suffix = bytes.mid(endStart);
    m_valid = true;
}

QByteArray EditableCard::head(int k) const
{
    QByteArray unit = m_units.value(k);
    // Unfolded: a 2.1 fold keeps its blank, later versions drop it.
    const bool keepBlank = m_card.version == "2.1";
    QByteArray text;
    for (qsizetype i = 0; i < unit.size(); ++i) {
        const char c = unit.at(i);
        if (c != '\r' && c != '\n') {
            text += c;
            continue;
        }
        if (c == '\r' && i + 1 < unit.size() && unit.at(i + 1) == '\n')
            ++i;
        if (i + 1 < unit.size() && (unit.at(i + 1) == ' ' || unit.at(i + 1) == '\t')) {
            if (!keepBlank)
                ++i;
            continue;
        }
        break;
    }
    const qsizetype colon = ValueColon(text);
    return colon < 0 ? text : text.left(colon);
}

QByteArray EditableCard::encodedLine(const QString& line) const
{
    // 2.1 readers keep the blank of a fold in the value: its lines stay whole.
    QByteArray out = m_card.version == "2.1" ? line.toUtf8() + "\r\n" : FoldedLine(line);
    if (m_eol != "\r\n")
        out.replace("\r\n", m_eol);
    return out;
}

void EditableCard::replace(int k, const QString& line)
{
    if (k >= 0 && k < m_units.size())
        m_units[k] = encodedLine(line);
}

void EditableCard::remove(int k)
{
    if (k >= 0 && k < m_units.size())
        m_units[k].clear();
}

void EditableCard::insertAfter(int k, const QString& line)
{
    if (k >= 0 && k < m_insertions.size())
        m_insertions[k].append(encodedLine(line));
    else
        m_atEnd.append(encodedLine(line));
}

QByteArray EditableCard::bytes() const
{
    QByteArray out = m_prefix;
    for (qsizetype k = 0; k < m_units.size(); ++k) {
        out += m_units.at(k);
        for (const QByteArray& inserted : m_insertions.at(k))
            out += inserted;
    }
    for (const QByteArray& inserted : m_atEnd)
        out += inserted;
    return out + m_suffix;
}

QString EncodedValueFor(const QByteArray& version, const QString& value, QString* params)
{
    params->clear();
    if (version != "2.1")
        return value;
    bool plain = true;
    for (const QChar c : value)
        plain = plain && c.unicode() >= 32 && c.unicode() < 127;
    if (plain)
        return value;
    *params = QStringLiteral(";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE");
    QString text = value;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return QString::fromLatin1(quotedPrintable(text.toUtf8()));
}

QString EscapedFor(const QByteArray& version, const QString& text)
{
    if (version != "2.1")
        return EscapeText(text);
    QString out = text;
    return out.replace(u';', QLatin1String("\\;"));
}

EntryRecord AsReadFromCard(const EntryRecord& entry)
{
    const QList<VCard> cards = ReadVCards(VCardOf(entry));
    return cards.isEmpty() ? entry : ContactFromVCard(cards.first()).entry;
}

bool CardHolds(const EntryRecord& read, const EntryRecord& entry)
{
    bool equal = true;
    for (int i = 0; i < EntryRecord::FieldCount && equal; ++i)
        equal = read.field(i) == entry.field(i);
    if (equal)
        return true;
    const EntryRecord through = AsReadFromCard(entry);
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (read.field(i) != entry.field(i) && read.field(i) != through.field(i))
            return false;
    }
    return true;
}

bool WriteEntryIntoCard(const QByteArray& bytes, const EntryRecord& now, QByteArray* out,
                        QString* why)
{
    if (!EditableCard(bytes).isValid()) {
        *why = QStringLiteral("the file is not one whole vCard");
        return false;
    }
    if (readsAs(bytes, now)) {
        *out = bytes;
        return true;
    }
    // Leaving an emptied telephone out moves the next one of its kind up;
    // then it is kept, empty.
    for (bool dropEmptied : {true, false}) {
        const QByteArray tried = edited(bytes, now, dropEmptied);
        if (readsAs(tried, now)) {
            *out = tried;
            return true;
        }
    }
    *why = QStringLiteral("the card cannot take the change so that it reads back the same (a "
                          "further e-mail address or note would move up, say)");
    return false;
}

QByteArray NewCardOf(const EntryRecord& entry, const QString& uid)
{
    QByteArray card = VCardOf(entry);
    const QByteArray version = "VERSION:3.0\r\n";
    const qsizetype at = card.indexOf(version);
    // A UID read from a card may hold an escaped line break; a card's lines have none.
    QString oneLine = uid;
    oneLine.remove(u'\r').remove(u'\n');
    const QByteArray line = FoldedLine(QStringLiteral("UID:") + oneLine);
    if (at >= 0)
        card.insert(at + version.size(), line);
    return card;
}
