// Fuzz target: a setting written into any settings file.
//
// The input's first line names what is written, "section=key=value" (or an
// empty first line for one of the program's own settings); the rest is the
// file as it was. The write goes through the program's own path (WriteSetting,
// which replaces the file through a temporary one). Afterwards the setting
// reads back as written, every other setting reads as before, and every
// byte of the file outside the one line written is kept: the new file is the
// old one with at most one line's text replaced, or with new text put in
// between two of its lines or at its end.

#include "fuzzsupport.h"
#include "platform/core/profile.h"
#include "platform/core/programenv.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>

using FuzzSupport::check;

namespace {

// Every section and key named in `content`, each once (the names compare
// without regard to case).
QList<std::pair<QByteArray, QByteArray>> namesIn(const QByteArray& content)
{
    QList<std::pair<QByteArray, QByteArray>> names;
    QSet<QByteArray> seen;
    QByteArray section;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            section = t.mid(1, close < 0 ? -1 : close - 1).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.first(eq).trimmed();
        const QByteArray name = section.toLower() + ']' + key.toLower();
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append({section, key});
        }
    }
    return names;
}

// Names the program could write: not empty, no line break, no "=" in a key,
// no "]" in a section, no blanks around them, and a key that cannot be taken
// for a section's header.
bool writable(const QByteArray& section, const QByteArray& key)
{
    const auto plain = [](const QByteArray& s) {
        return !s.isEmpty() && !s.contains('\n') && !s.contains('\r') && s == s.trimmed();
    };
    return plain(section) && plain(key) && !section.contains(']') && !key.contains('=') &&
           !key.startsWith('[');
}

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = FuzzSupport::makeWorkFolder("settingswrite");
    FuzzSupport::removeAtExit(g_folder);
    ProgramEnv::setProgramDirectory(g_folder.chopped(1));
    ProgramEnv::setCommandLineText(QString());
    AppPath = g_folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    const QByteArray what = nl < 0 ? input : input.first(nl);
    const QByteArray old = nl < 0 ? QByteArray() : input.sliced(nl + 1);

    QByteArray section, key, value;
    if (what.isEmpty()) {
        // One of the settings the program itself writes.
        static const char* const keys[] = {"mainx", "mainy", "toolbar", "sortkey", "quinttips"};
        section = "qbsettings";
        key = keys[size % 5];
        value = QByteArray::number(qint64(size) * 7919 - 40000);
    } else {
        const QList<QByteArray> parts = what.split('=');
        if (parts.size() < 3)
            return 0;
        section = parts[0];
        key = parts[1];
        value = what.sliced(parts[0].size() + parts[1].size() + 2);
    }
    // The program writes names and values in lower case.
    section = TextCodec::encode(TextCodec::decode(section).toLower());
    key = TextCodec::encode(TextCodec::decode(key).toLower());
    value = TextCodec::encode(TextCodec::decode(value).toLower());
    if (!writable(section, key) || value.contains('\r'))
        return 0;

    const QString file = SettingsFileName();
    QFile::remove(file + QStringLiteral(".tmp"));
    FuzzSupport::writeFile(file, old);
    const auto names = namesIn(old);
    QList<QByteArray> before;
    for (const auto& [s, k] : names)
        before << Profile::valueIn(old, s, k, "(missing)", 255);

    check(
        WriteSetting(TextCodec::decode(section), TextCodec::decode(key), TextCodec::decode(value)),
        "a setting could not be written");
    const QByteArray now = FuzzSupport::readFile(file);
    check(!QFile::exists(file + QStringLiteral(".tmp")), "the temporary file was left behind");

    // Read back as written: blanks around the value are not part of it, and
    // a reader takes at most 254 bytes.
    QByteArray expected = value;
    while (!expected.isEmpty() && (expected.front() == ' ' || expected.front() == '\t'))
        expected.remove(0, 1);
    while (!expected.isEmpty() && (expected.back() == ' ' || expected.back() == '\t'))
        expected.chop(1);
    expected.truncate(254);
    check(Profile::valueIn(now, section, key, "(missing)", 255) == expected,
          "the setting does not read back as written");

    // Every other setting as before.
    for (int i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (s.compare(section, Qt::CaseInsensitive) == 0 &&
            k.compare(key, Qt::CaseInsensitive) == 0)
            continue;
        check(Profile::valueIn(now, s, k, "(missing)", 255) == before[i],
              "writing one setting changed another");
    }

    // Every byte outside the line written is kept.
    qsizetype head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QByteArray removed = old.mid(head, old.size() - head - tail);
    check(!removed.contains('\n'), "bytes of other lines were changed or lost",
          QString::fromLatin1(removed.toPercentEncoding()));
    check(now.contains(key + '=' + value), "the written line is not in the file");
    return 0;
}
