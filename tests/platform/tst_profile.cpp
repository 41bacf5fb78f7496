#include "filesizelimit.h"
#include "platform/core/profile.h"
#include "syscallhooks.h"
#include "testdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const IniName = "quintabl.ini";

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A value whose every position differs from its neighbours, so a cut in the
// wrong place shows.
QByteArray longValue(int length)
{
    QByteArray v;
    for (int i = 0; i < length; ++i)
        v += char('a' + i % 26);
    return v;
}

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void lookupWithoutUsableFile();
    void write_data();
    void write();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void writeReplacesStaleTempAndKeepsMode();
    void linkedFile_data();
    void linkedFile();
    void staleTempLink_data();
    void staleTempLink();
    void tempFileMode_data();
    void tempFileMode();
};

void TestProfile::lookup_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray d = "dflt";
    QTest::newRow("section and key in any case")
        << QByteArray("[QBSettings]\r\nToolBar=-1\r\n") << QByteArray("qbsettings")
        << QByteArray("TOOLBAR") << 255 << QByteArray("-1");
    QTest::newRow("blanks around key and value")
        << QByteArray("[ s ]\r\n \t key \t=  a b \t\r\n") << QByteArray("s") << QByteArray("key")
        << 255 << QByteArray("a b");
    QTest::newRow("first of two lines of a key")
        << QByteArray("[s]\r\nk=1\r\nk=2\r\n") << QByteArray("s") << QByteArray("k") << 255
        << QByteArray("1");
    QTest::newRow("first of two sections of a name")
        << QByteArray("[s]\r\nk=1\r\n[t]\r\nk=3\r\n[s]\r\nk=2\r\n") << QByteArray("s")
        << QByteArray("k") << 255 << QByteArray("1");
    QTest::newRow("only the first of two sections of a name")
        << QByteArray("[s]\r\nx=1\r\n[s]\r\nk=2\r\n") << QByteArray("s") << QByteArray("k") << 255
        << d;
    QTest::newRow("key of another section") << QByteArray("[a]\r\nk=1\r\n[b]\r\nx=2\r\n")
                                            << QByteArray("b") << QByteArray("k") << 255 << d;
    QTest::newRow("key line before any section")
        << QByteArray("k=1\r\n[s]\r\nx=2\r\n") << QByteArray("s") << QByteArray("k") << 255 << d;
    QTest::newRow("names that only begin alike")
        << QByteArray("[sx]\r\nk=1\r\n[s]\r\nkey=2\r\nk=3\r\n") << QByteArray("s")
        << QByteArray("k") << 255 << QByteArray("3");
    QTest::newRow("line without = passed over")
        << QByteArray("[s]\r\nk\r\nk=2\r\n") << QByteArray("s") << QByteArray("k") << 255
        << QByteArray("2");
    QTest::newRow("= inside the value") << QByteArray("[s]\r\nk=a=b\r\n") << QByteArray("s")
                                        << QByteArray("k") << 255 << QByteArray("a=b");
    QTest::newRow("empty value is not the default")
        << QByteArray("[s]\r\nk=\r\n") << QByteArray("s") << QByteArray("k") << 255
        << QByteArray("");
    QTest::newRow("missing section")
        << QByteArray("[s]\r\nk=1\r\n") << QByteArray("t") << QByteArray("k") << 255 << d;
    QTest::newRow("empty file") << QByteArray() << QByteArray("s") << QByteArray("k") << 255 << d;
    QTest::newRow("LF line ends") << QByteArray("[s]\nk=v\n") << QByteArray("s") << QByteArray("k")
                                  << 255 << QByteArray("v");
    QTest::newRow("no final line end")
        << QByteArray("[s]\r\nk=v") << QByteArray("s") << QByteArray("k") << 255 << QByteArray("v");
    QTest::newRow("8-bit bytes kept") << QByteArray("[s]\r\nk=\x80\xe9\xff\r\n") << QByteArray("s")
                                      << QByteArray("k") << 255 << QByteArray("\x80\xe9\xff");
    QTest::newRow("254 bytes fit") << "[s]\r\nk=" + longValue(254) + "\r\n"
                                   << QByteArray("s") << QByteArray("k") << 255 << longValue(254);
    QTest::newRow("255 bytes cut") << "[s]\r\nk=" + longValue(255) + "\r\n"
                                   << QByteArray("s") << QByteArray("k") << 255 << longValue(254);
    QTest::newRow("300 bytes cut") << "[s]\r\nk=" + longValue(300) + "\r\n"
                                   << QByteArray("s") << QByteArray("k") << 255 << longValue(254);
    QTest::newRow("default cut too")
        << QByteArray() << QByteArray("s") << QByteArray("k") << 3 << QByteArray("df");
}

void TestProfile::lookup()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(int, bufferSize);
    QFETCH(QByteArray, expected);

    QCOMPARE(Profile::valueIn(content, section, key, "dflt", bufferSize), expected);

    TestDir dir;
    writeBytes(dir.file(IniName), content);
    QCOMPARE(Profile::getString(section, key, "dflt", bufferSize, dir.file(IniName)), expected);
}

void TestProfile::lookupWithoutUsableFile()
{
    TestDir dir;
    QCOMPARE(Profile::getString("s", "k", "dflt", 255, dir.file(IniName)), QByteArray("dflt"));
    QVERIFY(QDir(dir.path()).mkdir(IniName));
    QCOMPARE(Profile::getString("s", "k", "dflt", 255, dir.file(IniName)), QByteArray("dflt"));
}

void TestProfile::write_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray banner = "****\r\n*  *\r\n****\r\n\r\nDo not edit\r\n\r\n";
    QTest::newRow("replaced where it stands")
        << true << banner + "[a]\r\nx=1\r\nk=old\r\ny=2\r\n\r\n[b]\r\nk=keep\r\n"
        << QByteArray("a") << QByteArray("k") << QByteArray("new")
        << banner + "[a]\r\nx=1\r\nk=new\r\ny=2\r\n\r\n[b]\r\nk=keep\r\n";
    QTest::newRow("found in any case, blanks and all")
        << true << QByteArray("[A]\r\n  K \t= old  \r\n") << QByteArray("a") << QByteArray("k")
        << QByteArray("v") << QByteArray("[A]\r\nk=v\r\n");
    QTest::newRow("only the first line of a key")
        << true << QByteArray("[a]\r\nk=1\r\nk=2\r\n") << QByteArray("a") << QByteArray("k")
        << QByteArray("3") << QByteArray("[a]\r\nk=3\r\nk=2\r\n");
    QTest::newRow("in its own section only")
        << true << QByteArray("[a]\r\nk=1\r\n[b]\r\nk=2\r\n") << QByteArray("b") << QByteArray("k")
        << QByteArray("3") << QByteArray("[a]\r\nk=1\r\n[b]\r\nk=3\r\n");
    QTest::newRow("LF line ends kept")
        << true << QByteArray("[a]\nk=1\nx=2\n") << QByteArray("a") << QByteArray("k")
        << QByteArray("") << QByteArray("[a]\nk=\nx=2\n");
    QTest::newRow("new key after the last key line of its section")
        << true << QByteArray("[a]\r\nx=1\r\nnote\r\n\r\n[b]\r\ny=2\r\n") << QByteArray("a")
        << QByteArray("k") << QByteArray("v")
        << QByteArray("[a]\r\nx=1\r\nk=v\r\nnote\r\n\r\n[b]\r\ny=2\r\n");
    QTest::newRow("new key in a section without keys")
        << true << QByteArray("[a]\r\n\r\n[b]\r\ny=2\r\n") << QByteArray("a") << QByteArray("k")
        << QByteArray("v") << QByteArray("[a]\r\nk=v\r\n\r\n[b]\r\ny=2\r\n");
    QTest::newRow("new section at the end") << true << banner + "[a]\r\nx=1\r\n\r\n"
                                            << QByteArray("b") << QByteArray("k") << QByteArray("v")
                                            << banner + "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n";
    QTest::newRow("empty file") << true << QByteArray() << QByteArray("b") << QByteArray("k")
                                << QByteArray("v") << QByteArray("[b]\r\nk=v\r\n");
    QTest::newRow("missing file") << false << QByteArray() << QByteArray("b") << QByteArray("k")
                                  << QByteArray("v") << QByteArray("[b]\r\nk=v\r\n");
    QTest::newRow("no final line end, replaced")
        << true << QByteArray("[a]\r\nk=1") << QByteArray("a") << QByteArray("k")
        << QByteArray("22") << QByteArray("[a]\r\nk=22");
    QTest::newRow("no final line end, new key")
        << true << QByteArray("[a]\r\nx=1") << QByteArray("a") << QByteArray("k") << QByteArray("v")
        << QByteArray("[a]\r\nx=1\r\nk=v\r\n");
    QTest::newRow("no final line end, new section")
        << true << QByteArray("[a]\r\nx=1") << QByteArray("b") << QByteArray("k") << QByteArray("v")
        << QByteArray("[a]\r\nx=1\r\n[b]\r\nk=v\r\n");
    QTest::newRow("cut after CR, new key")
        << true << QByteArray("[a]\r\nx=1\r") << QByteArray("a") << QByteArray("k")
        << QByteArray("v") << QByteArray("[a]\r\nx=1\r\nk=v\r\n");
    QTest::newRow("cut after CR, new section")
        << true << QByteArray("[a]\r\nx=1\r") << QByteArray("b") << QByteArray("k")
        << QByteArray("v") << QByteArray("[a]\r\nx=1\r\n[b]\r\nk=v\r\n");
}

void TestProfile::write()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    QCOMPARE(Profile::withValue(before, section, key, value), after);
    QCOMPARE(Profile::valueIn(after, section, key, "dflt", 255), value);

    TestDir dir;
    const QString file = dir.file(IniName);
    if (exists)
        writeBytes(file, before);
    QString error;
    QVERIFY2(Profile::writeString(section, key, value, file, &error), qPrintable(error));
    QCOMPARE(readBytes(file), after);
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
}

void TestProfile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("directory cannot hold files") << "parent is a file";
    QTest::newRow("settings name taken by a directory") << "file is a directory";
    QTest::newRow("temporary name taken by a directory") << "temp is a directory";
    QTest::newRow("disk full while writing") << "size limit";
}

void TestProfile::failedWriteKeepsOldFile()
{
    QFETCH(QString, obstacle);

    TestDir dir;
    QString file = dir.file(IniName);
    const QByteArray old = "[a]\r\nk=old\r\n" + QByteArray(100, 'x') + "\r\n";
    const QByteArray value(200, 'n');
    if (obstacle == "parent is a file") {
        writeBytes(dir.file("plain"), old);
        file = dir.file("plain") + u'/' + IniName;
    } else if (obstacle == "file is a directory") {
        QVERIFY(QDir(dir.path()).mkdir(IniName));
    } else {
        writeBytes(file, old);
        // One that holds a file: an empty one would be removed.
        if (obstacle == "temp is a directory") {
            QVERIFY(QDir(dir.path()).mkdir(QString(IniName) + ".tmp"));
            writeBytes(dir.file(QString(IniName) + ".tmp/kept"), "kept");
        }
    }
    const QStringList entries = entriesOf(dir.path());

    QString error;
    bool written;
    if (obstacle == "size limit") {
        FileSizeLimit limit(64);
        QVERIFY(limit.active());
        written = Profile::writeString("a", "k", value, file, &error);
    } else {
        written = Profile::writeString("a", "k", value, file, &error);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());

    QCOMPARE(entriesOf(dir.path()), entries);
    if (obstacle == "parent is a file")
        QCOMPARE(readBytes(dir.file("plain")), old);
    else if (obstacle == "file is a directory")
        QVERIFY(QFileInfo(file).isDir());
    else
        QCOMPARE(readBytes(file), old);
}

void TestProfile::writeReplacesStaleTempAndKeepsMode()
{
    TestDir dir;
    const QString file = dir.file(IniName);
    writeBytes(file, "[a]\r\nk=1\r\n");
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
    // Left behind by a write that was cut off.
    writeBytes(file + ".tmp", QByteArray(500, 'z'));

    QVERIFY(Profile::writeString("a", "k", "2", file));
    QCOMPARE(readBytes(file), QByteArray("[a]\r\nk=2\r\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList{IniName});
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestProfile::linkedFile_data()
{
    QTest::addColumn<QByteArray>("link"); // what the link holds; empty: the target's full name
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute link") << QByteArray() << true;
    QTest::newRow("relative link") << QByteArray("synced/settings.ini") << true;
    QTest::newRow("link to a link") << QByteArray("synced/current") << true;
    QTest::newRow("link to a file not made yet") << QByteArray("synced/settings.ini") << false;
}

void TestProfile::linkedFile()
{
    // Settings kept in a synced folder and linked in: the file there changes
    // and the link stays a link.
    QFETCH(QByteArray, link);
    QFETCH(bool, targetExists);
    TestDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("synced")));
    const QString target = dir.file(QStringLiteral("synced/settings.ini"));
    if (targetExists)
        writeBytes(target, "[a]\r\nk=1\r\n");
    QCOMPARE(::symlink("settings.ini", QFile::encodeName(dir.file("synced/current")).constData()),
             0);
    const QByteArray linkText = link.isEmpty() ? QFile::encodeName(target) : link;
    const QString file = dir.file(IniName);
    QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(file).constData()), 0);

    QString error;
    QVERIFY2(Profile::writeString("a", "k", "2", file, &error), qPrintable(error));
    QCOMPARE(readBytes(target), QByteArray("[a]\r\nk=2\r\n"));
    QVERIFY(QFileInfo(file).isSymLink());
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(file).constData(), buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), linkText);
    QCOMPARE(entriesOf(dir.path()), (QStringList{IniName, "synced"}));
    QCOMPARE(entriesOf(dir.file("synced")), (QStringList{"current", "settings.ini"}));
}

void TestProfile::staleTempLink_data()
{
    QTest::addColumn<bool>("toSettings"); // else to a file of someone else's
    QTest::newRow("link to the settings file") << true;
    QTest::newRow("link to another file") << false;
}

void TestProfile::staleTempLink()
{
    // A link at the temporary file's name is removed, never written through.
    QFETCH(bool, toSettings);
    TestDir dir;
    const QString file = dir.file(IniName);
    writeBytes(file, "[a]\r\nk=1\r\n");
    const QString other = dir.file(QStringLiteral("other"));
    writeBytes(other, "keep me");
    const QByteArray linked = QFile::encodeName(toSettings ? file : other);
    QCOMPARE(::symlink(linked.constData(), QFile::encodeName(file + ".tmp").constData()), 0);

    QVERIFY(Profile::writeString("a", "k", "2", file));
    QCOMPARE(readBytes(file), QByteArray("[a]\r\nk=2\r\n"));
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(readBytes(other), QByteArray("keep me"));
    QCOMPARE(entriesOf(dir.path()), (QStringList{"other", IniName}));
}

void TestProfile::tempFileMode_data()
{
    QTest::addColumn<int>("mode"); // the settings file's; -1: no file yet
    QTest::addColumn<int>("mask"); // the umask
    QTest::addColumn<int>("expected");
    QTest::newRow("private file, no umask") << 0600 << 0 << 0600;
    QTest::newRow("group file, strict umask") << 0660 << 077 << 0660;
    QTest::newRow("new file, usual umask") << -1 << 022 << 0644;
    QTest::newRow("new file, group umask") << -1 << 027 << 0640;
}

void TestProfile::tempFileMode()
{
    // The temporary file has its final mode from the moment it is made.
    QFETCH(int, mode);
    QFETCH(int, mask);
    QFETCH(int, expected);
    TestDir dir;
    const QString file = dir.file(IniName);
    const QByteArray name = QFile::encodeName(file);
    if (mode >= 0) {
        writeBytes(file, "[a]\r\nk=1\r\n");
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    }

    QList<std::pair<QString, mode_t>> made;
    bool written;
    {
        SyscallHooks::Scope hooks;
        SyscallHooks::onCreate([&](const QString& path, mode_t m) { made.append({path, m}); });
        const mode_t oldMask = ::umask(mode_t(mask));
        written = Profile::writeString("a", "k", "2", file);
        ::umask(oldMask);
    }
    QVERIFY(written);
    // The new file is made without a name in the folder where it can be.
    int temps = 0;
    for (const auto& [path, m] : made) {
        if (path != file + ".tmp" && path != dir.path())
            continue;
        ++temps;
        QVERIFY2((m & ~mode_t(expected)) == 0,
                 qPrintable(QStringLiteral("%1 made with mode %2").arg(path).arg(m, 0, 8)));
    }
    QCOMPARE(temps, 1);
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(expected));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
