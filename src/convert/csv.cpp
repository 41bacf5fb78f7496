#include "convert/csv.h"

#include <algorithm>
#include <vector>

QList<CsvRecord> ReadCsv(const QByteArray& data, char separator)
{
    QList<CsvRecord> records;
    ForEachCsvRecord(data, separator,
                     [&](int line, const QByteArrayView* fields, qsizetype count, bool closed) {
                         CsvRecord record;
                         record.line = line;
                         record.closed = closed;
                         record.fields.reserve(count);
                         for (qsizetype i = 0; i < count; ++i)
                             record.fields.append(fields[i].toByteArray());
                         records.append(record);
                         return true;
                     });
    return records;
}

void ForEachCsvRecord(const QByteArray& input, char separator, const CsvRecordTaker& take)
{
    const QByteArrayView bom("\xEF\xBB\xBF");
    const QByteArrayView data =
        input.startsWith(bom) ? QByteArrayView(input).sliced(bom.size()) : QByteArrayView(input);
    const qsizetype size = data.size();
    const char* base = data.data();
    qsizetype i = 0;
    int line = 1;

    // A field is a view of `data` while it is one piece of it; one with a
    // doubled quote, or with text after its closing quote, is put together
    // in `joined`, and its view made once the record is whole.
    struct Field
    {
        qsizetype start; // in `data`, or in `joined` when `inJoined`
        qsizetype size;
        bool inJoined;
    };
    std::vector<Field> fields;
    std::vector<QByteArrayView> views;
    QByteArray joined;

    while (i < size) {
        const int recordLine = line;
        bool closed = true;
        fields.clear();
        joined.resize(0);
        for (;;) {
            Field field{i, 0, false};
            // Adds data[from, to) to the field.
            const auto add = [&](qsizetype from, qsizetype to) {
                if (to == from)
                    return;
                if (!field.inJoined && field.size == 0) {
                    field.start = from;
                    field.size = to - from;
                    return;
                }
                if (!field.inJoined) {
                    const qsizetype at = joined.size();
                    joined.append(data.sliced(field.start, field.size));
                    field.start = at;
                    field.inJoined = true;
                }
                joined.append(data.sliced(from, to - from));
                field.size += to - from;
            };
            // Up to the separator or the line's end, taken in one piece.
            const auto restOfField = [&] {
                const qsizetype from = i;
                while (i < size && base[i] != separator && base[i] != '\r' && base[i] != '\n')
                    ++i;
                add(from, i);
            };
            if (i < size && base[i] == '"') {
                ++i;
                bool open = true;
                qsizetype from = i; // the part not yet taken into the field
                while (i < size) {
                    const char c = base[i];
                    if (c == '"') {
                        add(from, i);
                        if (i + 1 < size && base[i + 1] == '"') {
                            add(i, i + 1);
                            i += 2;
                            from = i;
                            continue;
                        }
                        ++i;
                        from = i;
                        open = false;
                        break;
                    }
                    if (c == '\n' || (c == '\r' && !(i + 1 < size && base[i + 1] == '\n')))
                        ++line;
                    ++i;
                }
                if (open) {
                    add(from, i);
                    closed = false;
                }
                // Text after the closing quote belongs to the field, as
                // spreadsheets read it.
                restOfField();
            } else {
                restOfField();
            }
            fields.push_back(field);
            if (i < size && base[i] == separator) {
                ++i;
                continue;
            }
            // The line's end, counted.
            if (i < size && (base[i] == '\r' || base[i] == '\n')) {
                if (base[i] == '\r' && i + 1 < size && base[i + 1] == '\n')
                    ++i;
                ++i;
                ++line;
            }
            break;
        }
        const bool blank = fields.size() == 1 && fields.front().size == 0;
        if (blank)
            continue;
        views.resize(fields.size());
        for (size_t k = 0; k < fields.size(); ++k) {
            const Field& f = fields[k];
            views[k] = f.inJoined ? QByteArrayView(joined).sliced(f.start, f.size)
                                  : data.sliced(f.start, f.size);
        }
        if (!take(recordLine, views.data(), qsizetype(views.size()), closed))
            return;
    }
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
