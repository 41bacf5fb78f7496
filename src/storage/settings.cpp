#include "storage/settings.h"

#include "platform/core/durablefile.h"
#include "platform/core/profile.h"
#include "platform/core/programenv.h"
#include "storage/textcodec.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString AppPath;
QString DataPath;

namespace qbsettings {
qint16 toolbar = 0;
qint16 sortkey = 0;
qint16 quinttips = 0;
qint32 mainx = 0;
qint32 mainy = 0;
} // namespace qbsettings

QString ModemPort;
qint16 FindOptions[8] = {};
qint16 CopyOptions[9] = {};
qint16 CopyFormat = 0;
QString SettingsProblem;

namespace {

constexpr int ProfileBufferSize = 255;

// The settings are read from here instead of the file when the file can be
// neither created nor read.
QByteArray g_fallbackContent;
bool g_useFallback = false;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString AppPathFor(const QString& directory)
{
    return directory.endsWith(u'/') ? directory : directory + u'/';
}

QString DataFolderProblem()
{
    // The folder is what DataPath names up to its last "/": the prefix need
    // not end in one.
    const QString folder = QFileInfo(DataPath + QStringLiteral("quintabl.dat")).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    QString why;
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            why = QStringLiteral("it does not exist");
        } else if (err == ENOTDIR) {
            // Some folder on the way is a file.
            QString part = folder;
            while (part.size() > 1 && !QFileInfo(part).isFile())
                part = QFileInfo(part).absolutePath();
            why = QFileInfo(part).isFile() ? QStringLiteral("%1 is a file, not a folder").arg(part)
                                           : QStringLiteral("it is not a folder");
        } else if (err == EACCES) {
            why = QStringLiteral("Quintabell may not open it");
        } else {
            return QString();
        }
    } else if (!S_ISDIR(st.st_mode)) {
        why = QStringLiteral("it is a file, not a folder");
    } else if (::faccessat(AT_FDCWD, name.constData(), X_OK, AT_EACCESS) != 0) {
        why = QStringLiteral("Quintabell may not open it");
    } else if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
        why = errno == EROFS ? QStringLiteral("it lies on a disk that can only be read")
                             : QStringLiteral("Quintabell may not write in it");
    } else {
        return QString();
    }
    return QStringLiteral("The phone book cannot be kept in the folder %1: %2. No entry can be "
                          "added, changed or deleted until it can.")
        .arg(folder, why);
}

QString SettingsFileName()
{
    return AppPath + QStringLiteral("quintabl.ini");
}

QString ReadSetting(const QString& section, const QString& key)
{
    const QByteArray s = TextCodec::encode(section);
    const QByteArray k = TextCodec::encode(key);
    const QByteArray value =
        g_useFallback
            ? Profile::valueIn(g_fallbackContent, s, k, QByteArray(), ProfileBufferSize)
            : Profile::getString(s, k, QByteArray(), ProfileBufferSize, SettingsFileName());
    return TextCodec::decode(value);
}

bool WriteSetting(const QString& section, const QString& key, const QString& value)
{
    return Profile::writeString(TextCodec::encode(section.toLower()),
                                TextCodec::encode(key.toLower()),
                                TextCodec::encode(value.toLower()), SettingsFileName());
}

bool WriteSetting(const QString& section, const QString& key, qint64 value)
{
    return WriteSetting(section, key, QString::number(value));
}

bool WriteSettings(const QString& section, const SettingValues& values, QString* error,
                   QString* warning)
{
    Profile::KeyValues bytes;
    for (const auto& [key, value] : values)
        bytes.append({TextCodec::encode(key.toLower()), TextCodec::encode(value.toLower())});
    return Profile::writeStrings(TextCodec::encode(section.toLower()), bytes, SettingsFileName(),
                                 error, warning);
}

QByteArray DefaultSettingsContent()
{
    static const char* const lines[] = {
        "**************************************",
        "*            Quintabell              *",
        "*                                    *",
        "**************************************",
        "",
        "Be forewarned, tampering with this file may",
        "prevent Quintabell from operating properly.",
        "",
        "[qbsettings]",
        "toolbar=-1",
        "sortkey=0",
        "quinttips=-1",
        "mainx=",
        "mainy=",
        "modemport=COM2",
        "",
        "[findsettings]",
        "op0=1",
        "op1=1",
        "op2=0",
        "op3=0",
        "op4=0",
        "op5=0",
        "op6=0",
        "op7=0",
    };
    QByteArray content;
    for (const char* line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

bool WriteDefaultSettings()
{
    QString error;
    const QString name = SettingsFileName();
    const bool ok =
        DurableFile::replaceWith(name, name + QStringLiteral(".tmp"), DefaultSettingsContent(),
                                 &error, DurableFile::InPlace::WhenFolderLocked);
    if (!ok)
        SettingsProblem = QStringLiteral("The settings file %1 could not be created (%2). "
                                         "Quintabell starts with its usual settings, but "
                                         "changes to them cannot be saved.")
                              .arg(name, error);
    return ok;
}

qint64 SettingNumber(const QString& text, qint64 lowest, qint64 highest, bool* fits)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!isBlank(c))
            s += c;

    // The longest leading decimal number: sign, digits, fraction, exponent.
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == u'.') {
        qsizetype j = i + 1;
        qsizetype fraction = 0;
        while (j < s.size() && isDigit(s[j])) {
            ++j;
            ++fraction;
        }
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits > 0 && i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        qsizetype expDigits = 0;
        while (j < s.size() && isDigit(s[j])) {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            i = j;
    }

    if (fits)
        *fits = true;
    if (digits == 0)
        return 0;

    // QString::toDouble reads the C form whatever the process locale is. The
    // text is a well-formed number, so what it calls an error is only a
    // number too large for a double, given as an infinity, or one too close
    // to 0, given as 0: which is what it rounds to, so that one fits.
    const double value = s.left(i).toDouble();
    const double whole = std::nearbyint(value);
    if (!std::isfinite(whole) || whole < double(lowest) || whole > double(highest)) {
        if (fits)
            *fits = false;
        return 0;
    }
    return qint64(whole);
}

namespace {

// A value that does not fit its setting reads as 0, the value of a missing
// key: position not set, toolbar hidden, sort by last name, field not searched.
qint16 read16(const QString& section, const QString& key)
{
    return qint16(SettingNumber(ReadSetting(section, key), -32768, 32767));
}

qint32 read32(const QString& section, const QString& key)
{
    return qint32(SettingNumber(ReadSetting(section, key), INT32_MIN, INT32_MAX));
}

} // namespace

void LoadSettings()
{
    SettingsProblem.clear();
    g_useFallback = false;

    AppPath = AppPathFor(ProgramEnv::programDirectory());

    const QString name = SettingsFileName();
    if (!QFileInfo::exists(name))
        WriteDefaultSettings();

    // A file that cannot be read would read every key as missing, which hides
    // the toolbar and searches no field: take the default content instead.
    // Nor can it be saved without losing its lines, so it is left as it is.
    // Only a plain file is opened: a named pipe would hold the start-up for
    // ever.
    QFile probe(name);
    const QFileInfo info(name);
    const bool plain = !info.exists() || info.isFile();
    if (!plain || !probe.open(QIODevice::ReadOnly)) {
        const QString why = info.isDir() ? QStringLiteral("it is a folder")
                            : !plain     ? QStringLiteral("it is not a plain file")
                                         : probe.errorString();
        if (SettingsProblem.isEmpty())
            SettingsProblem = QStringLiteral("The settings file %1 could not be read (%2). "
                                             "Quintabell starts with its usual settings, but "
                                             "changes to them cannot be saved.")
                                  .arg(name, why);
        g_fallbackContent = DefaultSettingsContent();
        g_useFallback = true;
    }
    probe.close();

    const QString commandLine = ProgramEnv::commandLineText();
    DataPath = commandLine.isEmpty() ? AppPath : commandLine;

    const QString qb = QStringLiteral("qbsettings");
    qbsettings::mainx = read32(qb, QStringLiteral("mainx"));
    qbsettings::mainy = read32(qb, QStringLiteral("mainy"));
    qbsettings::toolbar = read16(qb, QStringLiteral("toolbar"));
    qbsettings::sortkey = read16(qb, QStringLiteral("sortkey"));
    qbsettings::quinttips = read16(qb, QStringLiteral("quinttips"));

    // Device paths are case-sensitive here; port names like "com2" are not.
    ModemPort = ReadSetting(qb, QStringLiteral("modemport"));
    if (!ModemPort.startsWith(u'/'))
        ModemPort = ModemPort.toUpper();

    for (int k = 0; k < 8; ++k)
        FindOptions[k] = read16(QStringLiteral("findsettings"), QStringLiteral("op%1").arg(k));

    for (int k = 0; k < 9; ++k)
        CopyOptions[k] = k < 5 ? 1 : 0;
    CopyFormat = 1;
}

bool SaveSettingsAtExit(qint32 top, qint32 left, QString* error, QString* warning)
{
    // One write for all: the file never holds half of this run's settings.
    return WriteSettings(QStringLiteral("qbsettings"),
                         {{QStringLiteral("mainx"), QString::number(top)},
                          {QStringLiteral("mainy"), QString::number(left)},
                          {QStringLiteral("toolbar"), QString::number(qbsettings::toolbar)},
                          {QStringLiteral("sortkey"), QString::number(qbsettings::sortkey)},
                          {QStringLiteral("quinttips"), QString::number(qbsettings::quinttips)}},
                         error, warning);
}
