#include "filesizelimit.h"
#include "platform/core/programenv.h"
#include "storage/settings.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <clocale>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const IniName = "quintabl.ini";

// The lines of a new settings file, written out here rather than taken from
// the program, so a change to either shows.
QList<QByteArray> defaultLines()
{
    return {
        QByteArray(38, '*'),
        "*            Quintabell              *",
        "*" + QByteArray(36, ' ') + "*",
        QByteArray(38, '*'),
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
}

QByteArray crlfLines(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Values no file gives, so a test sees which ones start-up really set.
void scrambleSettings()
{
    qbsettings::toolbar = qbsettings::sortkey = qbsettings::quinttips = 77;
    qbsettings::mainx = qbsettings::mainy = 77;
    ModemPort = QStringLiteral("stale");
    for (qint16& o : FindOptions)
        o = 77;
    for (qint16& o : CopyOptions)
        o = 77;
    CopyFormat = 77;
}

// Sets the C library's locale for one scope and puts the old one back.
class CLocale
{
public:
    explicit CLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr))
    {
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool isSet() const { return m_set; }

private:
    std::string m_old;
    bool m_set = false;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void firstStartWritesDefaultFile();
    void defaultFileReplacesAnyFile();
    void exitSave_data();
    void exitSave();
    void exitSaveThatFailsKeepsFile();
    void readOnlyFile();
    void lockedFolder_data();
    void lockedFolder();
    void numbers_data();
    void numbers();
    void numberFits_data();
    void numberFits();
    void readSetting_data();
    void readSetting();
    void writeSettingLowerCases();
    void appPathFor_data();
    void appPathFor();
    void directories_data();
    void directories();
    void modemPort_data();
    void modemPort();
    void findAndCopyOptions();
    void unusableFile_data();
    void unusableFile();
};

void TestSettings::firstStartWritesDefaultFile()
{
    TestDir dir;
    scrambleSettings();
    LoadSettings();

    const QByteArray expected = crlfLines(defaultLines());
    QCOMPARE(expected.count("\r\n"), 25);
    QCOMPARE(readBytes(dir.file(IniName)), expected);
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
    QVERIFY(SettingsProblem.isEmpty());

    QCOMPARE(qbsettings::toolbar, qint16(-1));
    QCOMPARE(qbsettings::sortkey, qint16(0));
    QCOMPARE(qbsettings::quinttips, qint16(-1));
    QCOMPARE(qbsettings::mainx, 0);
    QCOMPARE(qbsettings::mainy, 0);
    QCOMPARE(ModemPort, QStringLiteral("COM2"));
    const qint16 find[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k)
        QCOMPARE(FindOptions[k], find[k]);

    // A second start reads the file and leaves it alone.
    LoadSettings();
    QCOMPARE(readBytes(dir.file(IniName)), expected);
}

void TestSettings::defaultFileReplacesAnyFile()
{
    TestDir dir;
    writeBytes(dir.file(IniName), QByteArray(2000, 'j'));
    QVERIFY(WriteDefaultSettings());
    QCOMPARE(readBytes(dir.file(IniName)), crlfLines(defaultLines()));
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
}

void TestSettings::exitSave_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("toolbar");
    QTest::addColumn<int>("sortkey");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<QByteArray>("after");

    QList<QByteArray> lines = defaultLines();
    lines[9] = "toolbar=0";
    lines[10] = "sortkey=3";
    lines[12] = "mainx=1200";
    lines[13] = "mainy=40000";
    QTest::newRow("default file") << crlfLines(defaultLines()) << 0 << 3 << 1200 << 40000
                                  << crlfLines(lines);

    QTest::newRow("hand-edited file") << QByteArray("; my own notes\r\n"
                                                    "[QBSettings]\r\n"
                                                    "  MainY = 300 \r\n"
                                                    "SortKey=6\n"
                                                    "modemport=com3\r\n"
                                                    "toolbar=1\r\n"
                                                    "extra=keep me\r\n"
                                                    "QuintTips = 5\r\n"
                                                    "mainx=9\r\n"
                                                    "\r\n"
                                                    "[findsettings]\r\n"
                                                    "mainx=7\r\n"
                                                    "op0=0\r\n")
                                      << 0 << 6 << 0 << -150
                                      << QByteArray("; my own notes\r\n"
                                                    "[QBSettings]\r\n"
                                                    "mainy=-150\r\n"
                                                    "sortkey=6\n"
                                                    "modemport=com3\r\n"
                                                    "toolbar=0\r\n"
                                                    "extra=keep me\r\n"
                                                    "quinttips=5\r\n"
                                                    "mainx=0\r\n"
                                                    "\r\n"
                                                    "[findsettings]\r\n"
                                                    "mainx=7\r\n"
                                                    "op0=0\r\n");

    lines = defaultLines();
    lines.removeAt(11);
    QList<QByteArray> saved = lines;
    saved[11] = "mainx=1200";
    saved[12] = "mainy=900";
    saved.insert(14, "quinttips=0");
    QTest::newRow("quinttips missing")
        << crlfLines(lines) << -1 << 0 << 1200 << 900 << crlfLines(saved);

    QTest::newRow("qbsettings without keys")
        << QByteArray("[qbsettings]\r\n\r\n[findsettings]\r\nop0=1\r\n") << -1 << 2 << 15 << 30
        << QByteArray("[qbsettings]\r\nmainx=15\r\nmainy=30\r\ntoolbar=-1\r\nsortkey=2\r\n"
                      "quinttips=0\r\n\r\n[findsettings]\r\nop0=1\r\n");

    QTest::newRow("qbsettings missing, no final line end")
        << QByteArray("[findsettings]\r\nop0=1") << -1 << 2 << 15 << 30
        << QByteArray("[findsettings]\r\nop0=1\r\n[qbsettings]\r\nmainx=15\r\nmainy=30\r\n"
                      "toolbar=-1\r\nsortkey=2\r\nquinttips=0\r\n");
}

void TestSettings::exitSave()
{
    QFETCH(QByteArray, before);
    QFETCH(int, toolbar);
    QFETCH(int, sortkey);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(QByteArray, after);

    TestDir dir;
    writeBytes(dir.file(IniName), before);
    LoadSettings();
    QCOMPARE(readBytes(dir.file(IniName)), before);

    // View > Toolbar and View > Sort change these during the run.
    qbsettings::toolbar = qint16(toolbar);
    qbsettings::sortkey = qint16(sortkey);
    QVERIFY(SaveSettingsAtExit(top, left));
    QCOMPARE(readBytes(dir.file(IniName)), after);
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
}

void TestSettings::exitSaveThatFailsKeepsFile()
{
    TestDir dir;
    LoadSettings();
    const QByteArray before = readBytes(dir.file(IniName));
    bool saved;
    {
        // Too small for a new copy of the file.
        FileSizeLimit limit(before.size() / 2);
        QVERIFY(limit.active());
        saved = SaveSettingsAtExit(1200, 900);
    }
    QVERIFY(!saved);
    QCOMPARE(readBytes(dir.file(IniName)), before);
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
}

void TestSettings::readOnlyFile()
{
    // A read-only settings file is a failed write, even in a folder that
    // would let it be replaced: at exit, by Make Default, by a new default.
    TestDir dir;
    LoadSettings();
    const QByteArray before = readBytes(dir.file(IniName));
    const QByteArray fileName = QFile::encodeName(dir.file(IniName));
    const QByteArray dirName = QFile::encodeName(dir.path());
    QCOMPARE(::chmod(fileName.constData(), 0444), 0);
    QCOMPARE(::chmod(dirName.constData(), Unprivileged::writableFolder()), 0);
    struct stat old;
    QCOMPARE(::stat(fileName.constData(), &old), 0);

    enum { AllFailed = 0, ExitSaved = 1, FindSaved = 2, DefaultWritten = 3 };
    const int code = Unprivileged::run([&] {
        if (::access(fileName.constData(), W_OK) == 0 || ::access(dirName.constData(), W_OK) != 0)
            return Unprivileged::CannotSetUp;
        if (SaveSettingsAtExit(1200, 900))
            return int(ExitSaved);
        if (WriteSetting(QStringLiteral("findsettings"), QStringLiteral("op3"), 1))
            return int(FindSaved);
        if (WriteDefaultSettings())
            return int(DefaultWritten);
        return int(AllFailed);
    });
    ::chmod(dirName.constData(), 0700);
    if (code == Unprivileged::CannotSetUp)
        QSKIP("cannot run without write access to the settings file here");
    QCOMPARE(code, int(AllFailed));
    QCOMPARE(readBytes(dir.file(IniName)), before);
    struct stat now;
    QCOMPARE(::stat(fileName.constData(), &now), 0);
    QCOMPARE(now.st_ino, old.st_ino);
    QCOMPARE(now.st_mode & 07777, mode_t(0444));
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
}

void TestSettings::lockedFolder_data()
{
    QTest::addColumn<bool>("leftover"); // a temporary file of an earlier run lies there
    QTest::newRow("empty folder") << false;
    QTest::newRow("leftover temporary file") << true;
}

void TestSettings::lockedFolder()
{
    // The folder takes no temporary file but the settings file may be
    // written: it is rewritten where it stands.
    QFETCH(bool, leftover);
    TestDir dir;
    LoadSettings();
    const QByteArray fileName = QFile::encodeName(dir.file(IniName));
    const QByteArray dirName = QFile::encodeName(dir.path());
    QCOMPARE(::chmod(fileName.constData(), 0666), 0);
    QStringList expectedEntries{IniName};
    if (leftover) {
        writeBytes(dir.file(IniName) + ".tmp", "old");
        expectedEntries << QString::fromLatin1(IniName) + ".tmp";
    }
    QCOMPARE(::chmod(dirName.constData(), Unprivileged::readOnlyFolder()), 0);

    enum { Saved = 0, ExitFailed = 1, FindFailed = 2 };
    const int code = Unprivileged::run([&] {
        if (::access(fileName.constData(), W_OK) != 0 || ::access(dirName.constData(), W_OK) == 0)
            return Unprivileged::CannotSetUp;
        if (!SaveSettingsAtExit(1200, 900))
            return int(ExitFailed);
        if (!WriteSetting(QStringLiteral("findsettings"), QStringLiteral("op3"), 1))
            return int(FindFailed);
        return int(Saved);
    });
    ::chmod(dirName.constData(), 0700);
    if (code == Unprivileged::CannotSetUp)
        QSKIP("cannot run without write access to the settings folder here");
    QCOMPARE(code, int(Saved));
    QList<QByteArray> lines = defaultLines();
    lines[12] = "mainx=1200";
    lines[13] = "mainy=900";
    lines[20] = "op3=1";
    QCOMPARE(readBytes(dir.file(IniName)), crlfLines(lines));
    QCOMPARE(entriesOf(dir.path()), expectedEntries);
}

void TestSettings::numbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("as16");
    QTest::addColumn<int>("as32");

    const QByteArray c;
    QTest::newRow("blanks inside") << QByteArray(" 1 200") << c << 1200 << 1200;
    QTest::newRow("tab and blank") << QByteArray("\t- 5 ") << c << -5 << -5;
    QTest::newRow("half up to even") << QByteArray("1.5") << c << 2 << 2;
    QTest::newRow("half down to even") << QByteArray("2.5") << c << 2 << 2;
    QTest::newRow("past half") << QByteArray("2.51") << c << 3 << 3;
    QTest::newRow("negative half") << QByteArray("-0.5") << c << 0 << 0;
    QTest::newRow("negative one and a half") << QByteArray("-1.5") << c << -2 << -2;
    QTest::newRow("exponent") << QByteArray("1e3") << c << 1000 << 1000;
    QTest::newRow("exponent with sign") << QByteArray("25E-1") << c << 2 << 2;
    QTest::newRow("exponent without digits") << QByteArray("7e") << c << 7 << 7;
    QTest::newRow("trailing letters") << QByteArray("12abc") << c << 12 << 12;
    QTest::newRow("letters only") << QByteArray("abc") << c << 0 << 0;
    QTest::newRow("empty") << QByteArray("") << c << 0 << 0;
    QTest::newRow("plus sign") << QByteArray("+7") << c << 7 << 7;
    QTest::newRow("no whole part") << QByteArray(".5") << c << 0 << 0;
    QTest::newRow("point only") << QByteArray(".") << c << 0 << 0;
    QTest::newRow("sign only") << QByteArray("-") << c << 0 << 0;
    QTest::newRow("comma ends the number") << QByteArray("1,5") << c << 1 << 1;
    QTest::newRow("hex is not read") << QByteArray("0x1A") << c << 0 << 0;
    QTest::newRow("infinity is not read") << QByteArray("inf") << c << 0 << 0;
    QTest::newRow("leading zeros")
        << QByteArray("000000000000000000000000000000042") << c << 42 << 42;
    QTest::newRow("16-bit top") << QByteArray("32767") << c << 32767 << 32767;
    QTest::newRow("16-bit bottom") << QByteArray("-32768") << c << -32768 << -32768;
    QTest::newRow("rounds past 16 bits") << QByteArray("32767.5") << c << 0 << 32768;
    QTest::newRow("wide window") << QByteArray("40000") << c << 0 << 40000;
    QTest::newRow("minimised window") << QByteArray("-480000") << c << 0 << -480000;
    QTest::newRow("32-bit top") << QByteArray("2147483647") << c << 0 << 2147483647;
    QTest::newRow("past 32 bits") << QByteArray("2147483648") << c << 0 << 0;
    QTest::newRow("huge exponent") << QByteArray("1e400") << c << 0 << 0;
    // The C library reads "1.5" as 1 under a German locale.
    QTest::newRow("German locale") << QByteArray("1.5") << QByteArray("de_DE.UTF-8") << 2 << 2;
    QTest::newRow("German locale, comma")
        << QByteArray("2,5") << QByteArray("de_DE.UTF-8") << 2 << 2;
}

void TestSettings::numbers()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, locale);
    QFETCH(int, as16);
    QFETCH(int, as32);

    TestDir dir;
    writeBytes(dir.file(IniName), "[qbsettings]\r\ntoolbar=" + text + "\r\nsortkey=" + text +
                                      "\r\nquinttips=" + text + "\r\nmainx=" + text + "\r\nmainy=" +
                                      text + "\r\n[findsettings]\r\nop3=" + text + "\r\n");
    scrambleSettings();
    {
        CLocale cLocale(locale.isEmpty() ? "C" : locale.constData());
        // A case skipped on every machine without the locale would test
        // nothing: scripts/setup.sh test makes it.
        if (!cLocale.isSet())
            QFAIL((QByteArray("The locale ") + locale +
                   " is missing: bash scripts/setup.sh test makes it")
                      .constData());
        LoadSettings();
    }
    QCOMPARE(qbsettings::toolbar, qint16(as16));
    QCOMPARE(qbsettings::sortkey, qint16(as16));
    QCOMPARE(qbsettings::quinttips, qint16(as16));
    QCOMPARE(FindOptions[3], qint16(as16));
    QCOMPARE(qbsettings::mainx, qint32(as32));
    QCOMPARE(qbsettings::mainy, qint32(as32));
}

// Whether a number fits its range, told beside the value.
void TestSettings::numberFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<qint64>("highest");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("fits");

    QTest::newRow("in range") << "-12.4" << qint64(-32768) << qint64(32767) << qint64(-12) << true;
    QTest::newRow("above the range") << "40000" << qint64(-32768) << qint64(32767) << qint64(0)
                                     << false;
    QTest::newRow("too large for a double")
        << "1e400" << qint64(INT32_MIN) << qint64(INT32_MAX) << qint64(0) << false;
    // Too close to 0 for a double: it rounds to 0 all the same.
    QTest::newRow("too small for a double")
        << "22E-3237" << qint64(-32768) << qint64(32767) << qint64(0) << true;
    QTest::newRow("too small, negative")
        << "-1e-400" << qint64(INT32_MIN) << qint64(INT32_MAX) << qint64(0) << true;
    QTest::newRow("too small, 0 outside the range")
        << "1e-400" << qint64(1) << qint64(6) << qint64(0) << false;
    QTest::newRow("no number") << "abc" << qint64(1) << qint64(6) << qint64(0) << true;
}

void TestSettings::numberFits()
{
    QFETCH(QString, text);
    QFETCH(qint64, lowest);
    QFETCH(qint64, highest);
    QFETCH(qint64, value);
    QFETCH(bool, fits);

    bool told = !fits;
    QCOMPARE(SettingNumber(text, lowest, highest, &told), value);
    QCOMPARE(told, fits);
}

void TestSettings::readSetting_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QByteArray digits;
    for (int i = 0; i < 300; ++i)
        digits += char('0' + i % 10);
    QTest::newRow("254 characters")
        << "value=" + digits.left(254) << QString::fromLatin1(digits.left(254));
    QTest::newRow("255 characters")
        << "value=" + digits.left(255) << QString::fromLatin1(digits.left(254));
    QTest::newRow("300 characters") << "value=" + digits << QString::fromLatin1(digits.left(254));
    QTest::newRow("blanks around") << QByteArray("value =  COM 4  ") << QStringLiteral("COM 4");
    QTest::newRow("cp1252 bytes") << QByteArray("value=\x80 caf\xe9") << QStringLiteral("€ café");
    QTest::newRow("missing key") << QByteArray("other=1") << QString();
}

void TestSettings::readSetting()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    TestDir dir;
    writeBytes(dir.file(IniName), "[test]\r\n" + line + "\r\n");
    LoadSettings();
    QCOMPARE(ReadSetting(QStringLiteral("Test"), QStringLiteral("VALUE")), expected);
    QCOMPARE(ReadSetting(QStringLiteral("elsewhere"), QStringLiteral("value")), QString());
}

void TestSettings::writeSettingLowerCases()
{
    TestDir dir;
    writeBytes(dir.file(IniName), "[findsettings]\r\nop3=0\r\n");
    LoadSettings();
    QVERIFY(WriteSetting(QStringLiteral("FindSettings"), QStringLiteral("OP3"), 1));
    QVERIFY(WriteSetting(QStringLiteral("QBSettings"), QStringLiteral("ModemPort"),
                         QStringLiteral("COM4")));
    QCOMPARE(readBytes(dir.file(IniName)),
             QByteArray("[findsettings]\r\nop3=1\r\n[qbsettings]\r\nmodemport=com4\r\n"));
}

void TestSettings::appPathFor_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("below the root") << "/opt/quintabell"
                                    << "/opt/quintabell/";
    QTest::newRow("already ending in /") << "/opt/quintabell/"
                                         << "/opt/quintabell/";
}

void TestSettings::appPathFor()
{
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    QCOMPARE(AppPathFor(directory), expected);
}

void TestSettings::directories_data()
{
    QTest::addColumn<QString>("commandLine"); // behind the test directory; null: none
    QTest::addColumn<QString>("dataSuffix");  // DataPath behind the test directory

    QTest::newRow("no command line") << QString() << "/";
    QTest::newRow("directory with /") << "/data/"
                                      << "/data/";
    QTest::newRow("directory without /") << "/data"
                                         << "/data";
    QTest::newRow("blanks kept") << "/my data /"
                                 << "/my data /";
}

void TestSettings::directories()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, dataSuffix);

    TestDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("data")));
    ProgramEnv::setCommandLineText(commandLine.isNull() ? QString() : dir.path() + commandLine);
    AppPath = DataPath = QStringLiteral("stale");
    LoadSettings();

    QCOMPARE(AppPath, dir.path() + u'/');
    QCOMPARE(DataPath, dir.path() + dataSuffix);
    // The settings file stays beside the program whatever the command line says.
    QVERIFY(QFileInfo(dir.file(IniName)).isFile());
    QCOMPARE(entriesOf(dir.file(QStringLiteral("data"))), QStringList());
}

void TestSettings::modemPort_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower case") << QByteArray("modemport=com3") << QStringLiteral("COM3");
    QTest::newRow("mixed case, blanks")
        << QByteArray(" ModemPort = cOm1 ") << QStringLiteral("COM1");
    QTest::newRow("device path") << QByteArray("modemport=/dev/ttyUSB0")
                                 << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("device path by id") << QByteArray("modemport=/dev/serial/by-id/usb-Modem_a1")
                                       << QStringLiteral("/dev/serial/by-id/usb-Modem_a1");
    QTest::newRow("empty") << QByteArray("modemport=") << QString();
    QTest::newRow("missing") << QByteArray("toolbar=-1") << QString();
}

void TestSettings::modemPort()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    TestDir dir;
    writeBytes(dir.file(IniName), "[qbsettings]\r\n" + line + "\r\n");
    scrambleSettings();
    LoadSettings();
    QCOMPARE(ModemPort, expected);
}

void TestSettings::findAndCopyOptions()
{
    TestDir dir;
    const QByteArray file = "[qbsettings]\r\n"
                            "op0=9\r\n" // not the find dialog's
                            "[FindSettings]\r\n"
                            "op0=0\r\n"
                            " OP1 = 1 \r\n"
                            "op2=1\r\n"
                            "op3=0\r\n"
                            "op4=1\r\n"
                            "op5=1\r\n"
                            "op6=0\r\n";
    writeBytes(dir.file(IniName), file);
    scrambleSettings();
    LoadSettings();

    const qint16 find[8] = {0, 1, 1, 0, 1, 1, 0, 0};
    for (int k = 0; k < 8; ++k)
        QCOMPARE(FindOptions[k], find[k]);
    const qint16 copy[9] = {1, 1, 1, 1, 1, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k)
        QCOMPARE(CopyOptions[k], copy[k]);
    QCOMPARE(CopyFormat, qint16(1));
    // Missing keys are not added at start-up.
    QCOMPARE(readBytes(dir.file(IniName)), file);
}

void TestSettings::unusableFile_data()
{
    QTest::addColumn<bool>("canCreate");
    // As root, a read-only directory is still writable; a directory under a
    // regular file is not there for anyone.
    QTest::newRow("cannot be created") << false;
    QTest::newRow("cannot be read") << true;
}

void TestSettings::unusableFile()
{
    QFETCH(bool, canCreate);

    TestDir dir;
    if (canCreate) {
        QVERIFY(QDir(dir.path()).mkdir(IniName));
    } else {
        writeBytes(dir.file(QStringLiteral("plain")), "x");
        ProgramEnv::setProgramDirectory(dir.file(QStringLiteral("plain")));
    }
    const QStringList entries = entriesOf(dir.path());
    scrambleSettings();
    LoadSettings();

    QVERIFY(!SettingsProblem.isEmpty());
    QCOMPARE(qbsettings::toolbar, qint16(-1));
    QCOMPARE(qbsettings::sortkey, qint16(0));
    QCOMPARE(qbsettings::quinttips, qint16(-1));
    QCOMPARE(qbsettings::mainx, 0);
    QCOMPARE(qbsettings::mainy, 0);
    QCOMPARE(ModemPort, QStringLiteral("COM2"));
    const qint16 find[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k)
        QCOMPARE(FindOptions[k], find[k]);
    QCOMPARE(CopyFormat, qint16(1));

    QVERIFY(!SaveSettingsAtExit(1200, 900));
    QCOMPARE(entriesOf(dir.path()), entries);
    if (canCreate)
        QCOMPARE(entriesOf(dir.file(IniName)), QStringList());
    else
        QCOMPARE(readBytes(dir.file(QStringLiteral("plain"))), QByteArray("x"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
