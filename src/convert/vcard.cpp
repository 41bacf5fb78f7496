#include "convert/vcard.h"

#include "storage/textcodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

// Where the name and parameters of a content line end: its first ":" outside quotes.
qsizetype ValueColon(QByteArrayView line)
{
    // Most lines have no quote before their colon: found at once.
    const char* data = line.data();
    const size_t size = size_t(line.size());
    const void* colon = size ? std::memchr(data, ':', size) : nullptr;
    const size_t before = colon ? size_t(static_cast<const char*>(colon) - data) : size;
    if (!before || !std::memchr(data, '"', before))
        return colon ? qsizetype(before) : -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

// The views of `text` between the `sep` outside double quotes.
QList<QByteArrayView> ViewsOutsideQuotes(QByteArrayView text, char sep)
{
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == sep && !quoted) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

bool IsEncodingWord(const QByteArray& upper)
{
    return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "B" || upper == "8BIT" ||
           upper == "7BIT";
}

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// A line of the file, seen where it lies: no copy is made until lines are
// joined into content lines.
struct PhysicalLine
{
    int number;
    QByteArrayView text;
    bool agentPart = false; // a line of a card nested in an AGENT value
};

// A line without the byte order mark it may begin with: files joined into
// one (cat *.vcf) bring one at the start of each.
QByteArrayView lineText(QByteArrayView data, qsizetype start, qsizetype end)
{
    QByteArrayView line = data.sliced(start, end - start);
    if (line.startsWith(QByteArrayView(Utf8Bom)))
        line = line.sliced(Utf8Bom.size());
    return line;
}

// Calls `take` with each line of `data`; lines end in CR LF, LF or a lone CR.
template <typename Take> void forEachLine(QByteArrayView data, Take take)
{
    int number = 1;
    qsizetype start = 0;
    const qsizetype size = data.size();
    const char* base = data.data();
    // Where the next CR is, searched for only once it may be passed.
    qsizetype nextCr = -1;
    while (start < size) {
        if (nextCr < start) {
            const void* cr = std::memchr(base + start, '\r', size_t(size - start));
            nextCr = cr ? static_cast<const char*>(cr) - base : size;
        }
        const void* lf = std::memchr(base + start, '\n', size_t(std::min(size, nextCr) - start));
        const qsizetype i = lf ? static_cast<const char*>(lf) - base : std::min(size, nextCr);
        if (i >= size)
            break;
        take(PhysicalLine{number++, lineText(data, start, i)});
        start = i + 1;
        if (base[i] == '\r' && start < size && base[start] == '\n')
            ++start;
    }
    if (start < size)
        take(PhysicalLine{number, lineText(data, start, size)});
}

template <qsizetype N> bool isMarker(QByteArrayView line, const char (&marker)[N])
{
    // Most lines are properties: their first letter says so at once.
    if (!line.isEmpty() && line.at(0) != ' ' && line.at(0) != '\t' &&
        (line.at(0) | 0x20) != (marker[0] | 0x20))
        return false;
    return SameWord(line.trimmed(), marker);
}

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QByteArray upper(QByteArrayView text)
{
    return text.toByteArray().toUpper();
}

// A 2.1 AGENT whose value is a whole card on the lines that follow.
bool opensAgentCard(QByteArrayView line)
{
    const qsizetype colon = ValueColon(line);
    if (colon < 0 || !line.sliced(colon + 1).trimmed().isEmpty())
        return false;
    QByteArray name =
        ViewsOutsideQuotes(line.first(colon), ';').first().trimmed().toByteArray().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    return name == "AGENT";
}

bool isQuotedPrintable(QByteArrayView line)
{
    const qsizetype colon = ValueColon(line);
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    if (head.size() < 16)
        return false;
    for (qsizetype i = 0; i + 16 <= head.size(); ++i) {
        if ((head.at(i) == 'Q' || head.at(i) == 'q') &&
            qstrnicmp(head.data() + i, 16, "QUOTED-PRINTABLE", 16) == 0)
            return true;
    }
    return false;
}

bool isEncodingView(QByteArrayView word)
{
    return SameWord(word, "QUOTED-PRINTABLE") || SameWord(word, "BASE64") || SameWord(word, "B") ||
           SameWord(word, "8BIT") || SameWord(word, "7BIT");
}

QByteArrayView unquotedPart(QByteArrayView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Reads cards into views; its buffers are kept from card to card, so that
// a file of thousands of cards costs no allocation for each.
class CardReader
{
public:
    // Joins the lines of one card into content lines and reads them.
    const VCardView& read(int beginLine, const PhysicalLine* lines, size_t count, bool complete);

private:
    struct ContentLine
    {
        int number;
        bool quotedPrintable;
        bool joined;     // in m_joined from `start`, else `view`
        qsizetype start; // in m_joined
        QByteArrayView view;
    };
    // Makes the last content line one of m_joined, where it can grow.
    void startJoin(ContentLine& c)
    {
        if (c.joined)
            return;
        c.start = m_joined.size();
        m_joined.append(c.view);
        c.joined = true;
    }
    void parse(int number, QByteArrayView line);

    QByteArray m_joined;
    std::vector<ContentLine> m_content;
    std::vector<VCardParamView> m_params;
    std::vector<VCardPropertyView> m_properties;
    std::vector<std::pair<qsizetype, qsizetype>> m_paramRanges;
    VCardView m_card;
};

void CardReader::parse(int number, QByteArrayView line)
{
    VCardPropertyView property;
    property.line = number;
    const qsizetype colon = ValueColon(line);
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    if (colon >= 0)
        property.value = line.sliced(colon + 1);
    const qsizetype firstParam = qsizetype(m_params.size());

    bool bare = true;
    for (const char c : head) {
        if (c == ';' || c == '.' || c == ' ' || c == '\t') {
            bare = false;
            break;
        }
    }
    if (bare) {
        // The common line: a bare name.
        property.name = head;
    } else {
        bool first = true;
        bool quoted = false;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= head.size(); ++i) {
            if (i < head.size()) {
                const char c = head.at(i);
                if (c == '"')
                    quoted = !quoted;
                if (c != ';' || quoted)
                    continue;
            }
            const QByteArrayView part = head.sliced(start, i - start);
            start = i + 1;
            if (first) {
                first = false;
                QByteArrayView name = part.trimmed();
                if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
                    name = name.sliced(dot + 1); // the group ("item1.TEL") says nothing we keep
                property.name = name;
                continue;
            }
            const qsizetype eq = part.indexOf('=');
            VCardParamView param;
            if (eq < 0) {
                // 2.1 writes the values of TYPE and ENCODING alone: "TEL;CELL;VOICE:".
                param.value = unquotedPart(part);
                param.name = isEncodingView(param.value) ? QByteArrayView("ENCODING")
                                                         : QByteArrayView("TYPE");
            } else {
                param.name = part.first(eq).trimmed();
                param.value = unquotedPart(part.sliced(eq + 1));
            }
            if (!param.name.isEmpty() || !param.value.isEmpty())
                m_params.push_back(param);
        }
    }
    m_paramRanges.emplace_back(firstParam, qsizetype(m_params.size()) - firstParam);
    m_properties.push_back(property);
}

const VCardView& CardReader::read(int beginLine, const PhysicalLine* first, size_t count,
                                  bool complete)
{
    const struct
    {
        const PhysicalLine* b;
        const PhysicalLine* e;
        const PhysicalLine* begin() const { return b; }
        const PhysicalLine* end() const { return e; }
    } lines{first, first + count};
    m_card = VCardView();
    m_card.line = beginLine;
    m_card.complete = complete;
    for (const PhysicalLine& l : lines) {
        if (!l.agentPart && l.text.size() >= 8 && qstrnicmp(l.text.data(), 8, "VERSION:", 8) == 0) {
            m_card.version = l.text.sliced(8).trimmed();
            break;
        }
    }
    // 2.1 folds at existing blanks and keeps them; later versions insert one.
    const bool keepFoldBlank = m_card.version == "2.1";

    m_joined.resize(0);
    m_content.clear();
    bool softBreak = false; // the last line ended in a quoted-printable "="
    for (const PhysicalLine& l : lines) {
        if (l.agentPart) {
            // Kept with the AGENT line as its value.
            if (!m_content.empty()) {
                startJoin(m_content.back());
                m_joined.append("\r\n", 2);
                m_joined.append(l.text);
            }
            continue;
        }
        if (!m_content.empty() && softBreak) {
            ContentLine& last = m_content.back();
            startJoin(last);
            m_joined.chop(1);
            m_joined.append(l.text);
            softBreak = l.text.endsWith('=');
            continue;
        }
        const bool folded = l.text.startsWith(' ') || l.text.startsWith('\t');
        if (!m_content.empty() && folded) {
            ContentLine& last = m_content.back();
            startJoin(last);
            m_joined.append(keepFoldBlank ? l.text : l.text.sliced(1));
            softBreak = last.quotedPrintable && m_joined.endsWith('=');
            continue;
        }
        if (l.text.trimmed().isEmpty())
            continue;
        const bool qp = isQuotedPrintable(l.text);
        m_content.push_back({l.number, qp, false, 0, l.text});
        softBreak = qp && l.text.endsWith('=');
    }
    // Joined lines lie one behind the other in m_joined, which no longer grows.
    for (size_t k = 0; k < m_content.size(); ++k) {
        ContentLine& c = m_content[k];
        if (!c.joined)
            continue;
        qsizetype end = m_joined.size();
        for (size_t n = k + 1; n < m_content.size(); ++n) {
            if (m_content[n].joined) {
                end = m_content[n].start;
                break;
            }
        }
        c.view = QByteArrayView(m_joined).sliced(c.start, end - c.start);
    }
    m_params.clear();
    m_properties.clear();
    m_paramRanges.clear();
    for (const ContentLine& c : m_content)
        parse(c.number, c.view);
    for (size_t k = 0; k < m_properties.size(); ++k) {
        m_properties[k].params = m_params.data() + m_paramRanges[k].first;
        m_properties[k].paramCount = int(m_paramRanges[k].second);
    }
    m_card.properties = m_properties.data();
    m_card.count = int(m_properties.size());
    return m_card;
}

VCard owningCard(const VCardView& view)
{
    VCard card;
    card.line = view.line;
    card.version = view.version.toByteArray();
    card.complete = view.complete;
    card.properties.reserve(view.count);
    for (int k = 0; k < view.count; ++k) {
        const VCardPropertyView& p = view.properties[k];
        VCardProperty property;
        property.line = p.line;
        property.name = upper(p.name);
        property.value = p.value.toByteArray();
        property.params.reserve(p.paramCount);
        for (int i = 0; i < p.paramCount; ++i)
            property.params.append({upper(p.params[i].name), p.params[i].value.toByteArray()});
        card.properties.append(std::move(property));
    }
    return card;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray fromQuotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=' && i + 2 < text.size() && hexDigit(text.at(i + 1)) >= 0 &&
            hexDigit(text.at(i + 2)) >= 0) {
            out.append(char(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2))));
            i += 2;
        } else if (c == '=' && i + 1 == text.size()) {
            // a soft line break at the very end
        } else {
            out.append(c);
        }
    }
    return out;
}

bool isEscapeEnd(QByteArrayView bytes, qsizetype cut)
{
    // True when the octet before `cut` opens an escape: "\" not itself escaped.
    qsizetype backslashes = 0;
    for (qsizetype i = cut - 1; i >= 0 && bytes.at(i) == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

} // namespace

namespace {

bool sameWordAs(QByteArrayView text, const char* upper)
{
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        char c = text.at(i);
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (upper[i] == 0 || c != upper[i])
            return false;
    }
    return upper[i] == 0;
}

} // namespace

QByteArrayView VCardPropertyView::param(const char* wanted) const
{
    for (int i = 0; i < paramCount; ++i) {
        if (sameWordAs(params[i].name, wanted))
            return params[i].value;
    }
    return QByteArrayView();
}

QByteArray VCardProperty::param(const char* wanted) const
{
    for (const VCardParam& p : params) {
        if (p.name == wanted)
            return p.value;
    }
    return QByteArray();
}

QList<QByteArray> VCardProperty::types() const
{
    QList<QByteArray> all;
    for (const VCardParam& p : params) {
        if (p.name != "TYPE")
            continue;
        for (const QByteArray& t : p.value.split(','))
            all.append(unquoted(t).toUpper());
    }
    return all;
}

bool LooksLikeVCard(const QByteArray& input)
{
    // Only as far as the first line that is not blank.
    const QByteArrayView data = input.startsWith(Utf8Bom)
                                    ? QByteArrayView(input).sliced(Utf8Bom.size())
                                    : QByteArrayView(input);
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data.at(end) != '\r' && data.at(end) != '\n')
            ++end;
        const QByteArrayView line = data.sliced(start, end - start).trimmed();
        if (!line.isEmpty())
            return line.compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0;
        start = end + 1;
    }
    return false;
}

QList<VCard> ReadVCards(const QByteArray& data, QList<int>* strayLines)
{
    QList<VCard> cards;
    ForEachVCard(data, strayLines, [&cards](VCard&& card) { cards.append(std::move(card)); });
    return cards;
}

void ForEachVCard(const QByteArray& data, QList<int>* strayLines,
                  const std::function<void(VCard&&)>& take)
{
    ForEachVCardView(data, strayLines, [&take](const VCardView& card) { take(owningCard(card)); });
}

void ForEachVCardView(const QByteArray& data, QList<int>* strayLines,
                      const std::function<void(const VCardView&)>& take)
{
    ForEachVCardViewInParts(data, strayLines, 1,
                            [&take](int, const VCardView& card) { take(card); });
}

void ForEachVCardViewInParts(const QByteArray& data, QList<int>* strayLines, int parts,
                             const std::function<void(int part, const VCardView&)>& take)
{
    // The lines of each card, found in one pass. With one part each card is
    // read as soon as its lines are known; with more, all are found first and
    // the parts are read at once, each on a thread of its own.
    struct Card
    {
        int beginLine;
        bool complete;
        size_t first; // in `lines`
        size_t count;
    };
    const bool keep = parts > 1;
    std::vector<PhysicalLine> lines;
    std::vector<Card> cards;
    CardReader reader;
    bool inCard = false;
    int beginLine = 0;
    size_t cardStart = 0;
    int nested = 0; // depth inside a card given as the value of AGENT
    const auto ended = [&](bool complete) {
        const Card card{beginLine, complete, cardStart, lines.size() - cardStart};
        if (keep) {
            cards.push_back(card);
            return;
        }
        take(0, reader.read(card.beginLine, lines.data() + card.first, card.count, complete));
        lines.clear();
        cardStart = 0;
    };
    const QByteArrayView body = data.startsWith(Utf8Bom)
                                    ? QByteArrayView(data).sliced(Utf8Bom.size())
                                    : QByteArrayView(data);
    forEachLine(body, [&](PhysicalLine l) {
        if (nested > 0) {
            // Part of the outer card's AGENT value, kept with it.
            l.agentPart = true;
            lines.push_back(l);
            if (isMarker(l.text, "BEGIN:VCARD"))
                ++nested;
            else if (isMarker(l.text, "END:VCARD"))
                --nested;
            return;
        }
        if (isMarker(l.text, "BEGIN:VCARD")) {
            if (inCard && lines.size() > cardStart && opensAgentCard(lines.back().text)) {
                l.agentPart = true;
                lines.push_back(l);
                nested = 1;
                return;
            }
            if (inCard)
                ended(false);
            inCard = true;
            beginLine = l.number;
            cardStart = lines.size();
        } else if (isMarker(l.text, "END:VCARD") && inCard) {
            ended(true);
            inCard = false;
        } else if (inCard) {
            lines.push_back(l);
        } else if (strayLines && !l.text.trimmed().isEmpty()) {
            strayLines->append(l.number);
        }
    });
    if (inCard)
        ended(false);
    if (!keep)
        return;

    // Parts of about as many cards each, in file order.
    const int used = int(std::max<size_t>(1, std::min<size_t>(size_t(parts), cards.size())));
    const auto readPart = [&](int part) {
        CardReader partReader;
        const size_t from = cards.size() * size_t(part) / size_t(used);
        const size_t to = cards.size() * size_t(part + 1) / size_t(used);
        for (size_t k = from; k < to; ++k) {
            const Card& c = cards[k];
            take(part, partReader.read(c.beginLine, lines.data() + c.first, c.count, c.complete));
        }
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < used; ++part)
        threads.emplace_back(readPart, part);
    readPart(0);
    for (std::thread& t : threads)
        t.join();
}

QString DecodedValue(const VCardProperty& property, QString* problem)
{
    return DecodedValue(property, problem, nullptr);
}

QString DecodedValue(const VCardProperty& property, QString* problem, bool* readAsCp1252)
{
    const QByteArray encoding = property.param("ENCODING").toUpper();
    QByteArray bytes = property.value;
    if (encoding == "QUOTED-PRINTABLE")
        bytes = fromQuotedPrintable(bytes);
    else if (encoding == "BASE64" || encoding == "B")
        bytes = QByteArray::fromBase64(bytes);

    const QByteArray charset = property.param("CHARSET");
    if (charset.isEmpty()) {
        if (QByteArrayView(bytes).isValidUtf8())
            return QString::fromUtf8(bytes);
        // Windows programs write their own code page without saying so;
        // it is the book's own code page, so nothing is lost.
        if (readAsCp1252)
            *readAsCp1252 = true;
        return TextCodec::decode(bytes);
    }
    QStringDecoder decoder(charset, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        *problem = QStringLiteral("its %1 names a character set that is not known: %2")
                       .arg(QString::fromLatin1(property.name), QString::fromLatin1(charset));
        return QString();
    }
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        *problem = QStringLiteral("its %1 is not text in %2")
                       .arg(QString::fromLatin1(property.name), QString::fromLatin1(charset));
        return QString();
    }
    return text;
}

QString DecodedValue(const VCardPropertyView& property, QString* problem, bool* readAsCp1252,
                     QByteArrayView* plain)
{
    const QByteArrayView encoding = property.param("ENCODING");
    QByteArrayView bytes = property.value;
    QByteArray undone;
    bool encoded = true;
    if (SameWord(encoding, "QUOTED-PRINTABLE"))
        undone = fromQuotedPrintable(bytes);
    else if (SameWord(encoding, "BASE64") || SameWord(encoding, "B"))
        undone = QByteArray::fromBase64(bytes.toByteArray());
    else
        encoded = false;
    if (encoded)
        bytes = undone;

    const QByteArrayView charset = property.param("CHARSET");
    if (charset.isEmpty()) {
        if (bytes.isValidUtf8()) {
            if (plain && !encoded) {
                *plain = bytes;
                return QString();
            }
            return QString::fromUtf8(bytes);
        }
        // Windows programs write their own code page without saying so;
        // it is the book's own code page, so nothing is lost.
        if (readAsCp1252)
            *readAsCp1252 = true;
        return TextCodec::decode(bytes);
    }
    const QByteArray name = charset.toByteArray();
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        *problem = QStringLiteral("its %1 names a character set that is not known: %2")
                       .arg(QString::fromLatin1(upper(property.name)), QString::fromLatin1(name));
        return QString();
    }
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        *problem = QStringLiteral("its %1 is not text in %2")
                       .arg(QString::fromLatin1(upper(property.name)), QString::fromLatin1(name));
        return QString();
    }
    return text;
}

QStringList SplitValue(const QString& value, QChar separator)
{
    if (!value.contains(u'\\')) {
        // Nothing escaped: cut at each separator, empty parts without a copy.
        QStringList parts;
        parts.reserve(value.count(separator) + 1);
        qsizetype start = 0;
        for (qsizetype at; (at = value.indexOf(separator, start)) >= 0; start = at + 1)
            parts.append(at > start ? value.mid(start, at - start) : QString());
        parts.append(start < value.size() ? value.mid(start) : QString());
        return parts;
    }
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            current.append(c);
            current.append(value.at(++i));
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

QString UnescapeValue(const QString& text, const QByteArray& version)
{
    if (!text.contains(u'\\'))
        return text;
    const bool v21 = version == "2.1";
    // Never longer than the text: written straight into its place.
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    const QChar* in = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = in[i];
        if (c != u'\\' || i + 1 == size) {
            *o++ = c;
            continue;
        }
        const QChar next = in[i + 1];
        if (next == u';' || (!v21 && (next == u'\\' || next == u',' || next == u':'))) {
            *o++ = next;
            ++i;
        } else if (!v21 && (next == u'n' || next == u'N')) {
            *o++ = u'\n';
            ++i;
        } else if (!v21) {
            // An escape the format does not name (Gmail writes \"): the
            // character itself.
            *o++ = next;
            ++i;
        } else {
            *o++ = c;
        }
    }
    out.resize(o - out.constData());
    return out;
}

QString EscapeText(const QString& text)
{
    // Most texts need no escape: they are given back as they are, shared.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u',' || u == u';' || u == u'\r' || u == u'\n') {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u',' || c == u';') {
            out.append(u'\\');
            out.append(c);
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out.append(QLatin1String("\\n"));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray FoldedLine(const QString& line)
{
    QByteArray out;
    AppendFoldedLine(&out, line.toUtf8());
    return out;
}

void AppendFoldedLine(QByteArray* out, QByteArrayView bytes)
{
    // Written straight into place. A piece is at most 75 octets and adds a
    // blank and a CR LF; one backed off a character or an escape is shorter,
    // so the room is made sure of before each.
    qsizetype at = out->size();
    const auto room = [&](qsizetype n) {
        if (out->size() < at + n) {
            if (out->capacity() < at + n)
                out->reserve(std::max(at + n + bytes.size() / 16, 2 * out->capacity()));
            out->resize(std::max(at + n, at + bytes.size() + 3 * (bytes.size() / 70 + 2)));
        }
        return out->data() + at;
    };
    const char* in = bytes.data();
    qsizetype pos = 0;
    bool first = true;
    while (true) {
        qsizetype cut = pos + (first ? 75 : 74); // a continuation starts with a blank
        if (cut >= bytes.size())
            cut = bytes.size();
        else {
            // Back off to a character's first octet, and off the middle of an escape.
            while (cut > pos + 1 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
                --cut;
            if (cut > pos + 1 && isEscapeEnd(bytes, cut))
                --cut;
        }
        char* p = room(cut - pos + 3);
        if (!first)
            *p++ = ' ';
        if (cut > pos)
            std::memcpy(p, in + pos, size_t(cut - pos));
        p += cut - pos;
        *p++ = '\r';
        *p++ = '\n';
        at = p - out->constData();
        if (cut >= bytes.size())
            break;
        pos = cut;
        first = false;
    }
    out->resize(at);
}

void AppendUtf8(QByteArray* out, QStringView text, bool escape)
{
    // Written straight into the buffer: at most three octets a character.
    const qsizetype old = out->size();
    out->resize(old + text.size() * 3);
    char* p = out->data() + old;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            if (escape && (c == u'\\' || c == u',' || c == u';')) {
                *p++ = '\\';
                *p++ = char(c);
            } else if (escape && (c == u'\r' || c == u'\n')) {
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
                *p++ = '\\';
                *p++ = 'n';
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            const char32_t u = QChar::surrogateToUcs4(c, text.at(++i).unicode());
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // As QString::toUtf8 writes a lone surrogate.
            const QByteArray same = QString(QChar(c)).toUtf8();
            for (const char b : same)
                *p++ = b;
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out->resize(p - out->constData());
}
