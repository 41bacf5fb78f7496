#include "convert/csv.h"

#include <algorithm>

QList<CsvRecord> ReadCsv(const QByteArray& input, char separator)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray data = input.startsWith(bom) ? input.mid(bom.size()) : input;
    QList<CsvRecord> records;
    const qsizetype size = data.size();
    qsizetype i = 0;
    int line = 1;

    // Steps over a line end at `i`, if there is one, counting it.
    const auto lineEnd = [&](qsizetype& pos) {
        if (pos < size && (data.at(pos) == '\r' || data.at(pos) == '\n')) {
            if (data.at(pos) == '\r' && pos + 1 < size && data.at(pos + 1) == '\n')
                ++pos;
            ++pos;
            ++line;
            return true;
        }
        return false;
    };

    qsizetype width = 0; // fields in the first record, to make room for
    while (i < size) {
        CsvRecord record;
        record.line = line;
        record.fields.reserve(width);
        bool ended = false;
        while (!ended) {
            QByteArray field;
            // Up to the separator or the line's end, taken in one piece.
            const auto restOfField = [&] {
                const qsizetype from = i;
                while (i < size && data.at(i) != separator && data.at(i) != '\r' &&
                       data.at(i) != '\n')
                    ++i;
                if (i > from && field.isEmpty())
                    field = QByteArray(data.constData() + from, i - from);
                else if (i > from)
                    field.append(QByteArrayView(data).sliced(from, i - from));
            };
            if (i < size && data.at(i) == '"') {
                ++i;
                bool open = true;
                qsizetype from = i; // the part not yet taken into the field
                while (i < size) {
                    const char c = data.at(i);
                    if (c == '"') {
                        if (field.isEmpty())
                            field = QByteArray(data.constData() + from, i - from);
                        else
                            field.append(QByteArrayView(data).sliced(from, i - from));
                        if (i + 1 < size && data.at(i + 1) == '"') {
                            field.append('"');
                            i += 2;
                            from = i;
                            continue;
                        }
                        ++i;
                        from = i;
                        open = false;
                        break;
                    }
                    if (c == '\n' || (c == '\r' && !(i + 1 < size && data.at(i + 1) == '\n')))
                        ++line;
                    ++i;
                }
                if (open) {
                    field.append(QByteArrayView(data).sliced(from, i - from));
                    record.closed = false;
                }
                // Text after the closing quote belongs to the field, as
                // spreadsheets read it.
                restOfField();
            } else {
                restOfField();
            }
            record.fields.append(field);
            if (i < size && data.at(i) == separator) {
                ++i;
                continue;
            }
            lineEnd(i);
            ended = true;
        }
        width = std::max(width, record.fields.size());
        const bool blank = record.fields.size() == 1 && record.fields.first().isEmpty();
        if (!blank)
            records.append(record);
    }
    return records;
}

char CsvSeparator(const QByteArray& data)
{
    // Counted on the first record only, outside quotes: a comma inside a
    // quoted name says nothing.
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : data) {
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\r' || c == '\n')
            break;
        else if (c == ',')
            ++commas;
        else if (c == ';')
            ++semicolons;
        else if (c == '\t')
            ++tabs;
    }
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas)
        return ';';
    return ',';
}

QByteArray CsvLine(const QStringList& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append(',');
        const QByteArray text = fields.at(i).toUtf8();
        const bool quote =
            text.contains(',') || text.contains('"') || text.contains('\r') || text.contains('\n');
        if (quote) {
            out.append('"');
            out.append(QByteArray(text).replace("\"", "\"\""));
            out.append('"');
        } else {
            out.append(text);
        }
    }
    out.append("\r\n");
    return out;
}
