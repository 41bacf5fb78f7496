#include "platform/core/profile.h"

#include "platform/core/durablefile.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace Profile {

namespace {

struct Line
{
    qsizetype start; // first byte of the line
    qsizetype end;   // just behind its text, before CR LF / LF
    qsizetype next;  // first byte of the following line
};

std::vector<Line> splitLines(const QByteArray& content)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    const qsizetype n = content.size();
    while (pos < n) {
        qsizetype nl = content.indexOf('\n', pos);
        qsizetype next = nl < 0 ? n : nl + 1;
        qsizetype end = nl < 0 ? n : nl;
        if (end > pos && content.at(end - 1) == '\r')
            --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v.at(b)))
        ++b;
    while (e > b && isBlank(v.at(e - 1)))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name of a header line, or a null array for other lines.
QByteArray sectionOf(QByteArrayView text)
{
    QByteArray t = trimmed(text);
    if (!t.startsWith('['))
        return QByteArray();
    qsizetype close = t.indexOf(']');
    QByteArray name = trimmed(QByteArrayView(t).sliced(1, (close < 0 ? t.size() : close) - 1));
    return name.isNull() ? QByteArray("") : name;
}

// For a key line, its key and the position of its "="; otherwise false.
bool keyOf(QByteArrayView text, QByteArray* key, QByteArray* value)
{
    qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return false;
    if (key)
        *key = trimmed(text.first(eq));
    if (value)
        *value = trimmed(text.sliced(eq + 1));
    return true;
}

struct Found
{
    int sectionLine = -1; // header line of the section, -1 when missing
    int keyLine = -1;     // line of the key, -1 when missing
    int lastKeyLine = -1; // last key line of the section
};

Found find(const QByteArray& content, const std::vector<Line>& lines, const QByteArray& section,
           const QByteArray& key)
{
    Found f;
    bool inside = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        QByteArrayView text(content.constData() + lines[i].start, lines[i].end - lines[i].start);
        QByteArray name = sectionOf(text);
        if (!name.isNull()) {
            if (inside)
                break; // first matching section only
            if (sameName(name, section)) {
                inside = true;
                f.sectionLine = i;
                f.lastKeyLine = i;
            }
            continue;
        }
        if (!inside)
            continue;
        QByteArray k;
        if (keyOf(text, &k, nullptr)) {
            f.lastKeyLine = i;
            if (f.keyLine < 0 && sameName(k, key))
                f.keyLine = i;
        }
    }
    return f;
}

// What a line lacks of its CR LF: the last line of a file may have none, or
// only the CR when the file was cut short. A new line behind it must not run
// into it.
QByteArray lineEndMissing(const QByteArray& content, const Line& l)
{
    if (l.next > l.start && content.at(l.next - 1) == '\n')
        return QByteArray();
    return l.next > l.end ? QByteArray("\n") : QByteArray("\r\n");
}

} // namespace

bool isPlainOrMissing(const QString& file)
{
    const QFileInfo info(file);
    return !info.exists() || info.isFile();
}

QByteArray valueIn(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                   const QByteArray& defaultValue, int bufferSize)
{
    QByteArray value = defaultValue;
    const auto lines = splitLines(content);
    Found found = find(content, lines, section, key);
    if (found.keyLine >= 0) {
        const Line& l = lines[found.keyLine];
        keyOf(QByteArrayView(content.constData() + l.start, l.end - l.start), nullptr, &value);
    }
    if (bufferSize <= 0)
        return QByteArray();
    if (value.size() > bufferSize - 1)
        value.truncate(bufferSize - 1);
    return value;
}

QByteArray getString(const QByteArray& section, const QByteArray& key,
                     const QByteArray& defaultValue, int bufferSize, const QString& file)
{
    QFile f(file);
    QByteArray content;
    if (isPlainOrMissing(file) && f.open(QIODevice::ReadOnly)) {
        content = f.readAll();
        f.close();
    }
    return valueIn(content, section, key, defaultValue, bufferSize);
}

QByteArray withValue(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                     const QByteArray& value)
{
    static const QByteArray crlf("\r\n");
    const QByteArray keyLine = key + '=' + value;
    const auto lines = splitLines(content);
    Found found = find(content, lines, section, key);

    QByteArray out = content;
    if (found.keyLine >= 0) {
        const Line& l = lines[found.keyLine];
        out.replace(l.start, l.end - l.start, keyLine);
    } else if (found.sectionLine >= 0) {
        const Line& l = lines[found.lastKeyLine];
        out.insert(l.next, lineEndMissing(content, l) + keyLine + crlf);
    } else {
        if (!lines.empty())
            out += lineEndMissing(content, lines.back());
        out += '[' + section + ']' + crlf + keyLine + crlf;
    }
    return out;
}

bool writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value,
                 const QString& file, QString* error)
{
    return writeStrings(section, {{key, value}}, file, error);
}

bool writeStrings(const QByteArray& section, const KeyValues& values, const QString& file,
                  QString* error, QString* warning)
{
    QByteArray content;
    // A link to a file not made yet counts as a missing file.
    QFile f(DurableFile::linkTarget(file));
    if (f.exists()) {
        if (!isPlainOrMissing(file)) {
            if (error)
                *error = QStringLiteral("%1 is not a plain file").arg(file);
            return false;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(file, f.errorString());
            return false;
        }
        content = f.readAll();
        f.close();
    }
    for (const auto& [key, value] : values)
        content = withValue(content, section, key, value);
    // A folder that takes no new file does not stop the write when the file
    // itself may be written.
    DurableFile::ReplaceOptions options;
    options.inPlace = DurableFile::InPlace::WhenFolderLocked;
    options.warning = warning;
    return DurableFile::replaceWith(file, file + QStringLiteral(".tmp"), content, error, options);
}

} // namespace Profile
