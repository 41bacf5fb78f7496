// The built program started as a process, from a directory of its own.
#include "platform/core/singleinstance.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A copy of the executable in a fresh directory.
struct ProgramCopy
{
    QTemporaryDir dir;
    QString exe;

    ProgramCopy()
    {
        exe = dir.path() + QStringLiteral("/quintabell");
        QFile::copy(QStringLiteral(QUINTABELL_EXE), exe);
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }

    QString file(const QString& name) const { return dir.path() + u'/' + name; }

    // Every file but the executable, with its bytes and modification time.
    QMap<QString, QPair<QByteArray, QDateTime>> snapshot() const
    {
        QMap<QString, QPair<QByteArray, QDateTime>> files;
        for (const QFileInfo& fi : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (fi.fileName() == QLatin1String("quintabell"))
                continue;
            QFile f(fi.filePath());
            f.open(QIODevice::ReadOnly);
            files.insert(fi.fileName(), {f.readAll(), fi.lastModified()});
        }
        return files;
    }

    void start(QProcess& p, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(exe, args);
    }
};

bool waitForFile(const QString& name, qint64 size, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QFileInfo(name).exists() && (size < 0 || QFileInfo(name).size() == size))
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void freshStartCreatesFiles();
    void secondCopyEndsAndChangesNothing();
    void secondCopyAsksFirstToComeForward();
    void startsAgainAfterAKilledCopy();
    void helpAndVersion_data();
    void helpAndVersion();
    void otherTextIsThePrefix_data();
    void otherTextIsThePrefix();
};

void TestStartup::freshStartCreatesFiles()
{
    ProgramCopy copy;
    QProcess p;
    copy.start(p);
    QVERIFY(p.waitForStarted());
    QVERIFY(waitForFile(copy.file("quintabl.ini"), DefaultSettingsContent().size()));
    QVERIFY(waitForFile(copy.file("quintabl.dat"), 0));
    p.kill();
    p.waitForFinished();

    QFile ini(copy.file("quintabl.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QCOMPARE(content, DefaultSettingsContent());
    QCOMPARE(content.count("\r\n"), 25);
    QCOMPARE(QFileInfo(copy.file("quintabl.dat")).size(), 0);
}

void TestStartup::secondCopyEndsAndChangesNothing()
{
    ProgramCopy copy;
    QProcess first;
    copy.start(first);
    QVERIFY(first.waitForStarted());
    QVERIFY(waitForFile(copy.file("quintabl.dat"), 0));
    QTest::qWait(300); // let the first copy reach its event loop
    const auto before = copy.snapshot();

    QProcess second;
    copy.start(second);
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(copy.snapshot(), before);
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

void TestStartup::secondCopyAsksFirstToComeForward()
{
    // This test stands in for the first copy: it listens under the name the
    // program's directory gives, and the started copy must ask it.
    ProgramCopy copy;
    SingleInstance first(QDir(copy.dir.path()).absolutePath());
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    QProcess second;
    copy.start(second);
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(5000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(copy.snapshot().isEmpty()); // nothing read or written
}

void TestStartup::startsAgainAfterAKilledCopy()
{
    // A copy ended by SIGKILL leaves its socket file behind; the next start
    // runs all the same, and a start after that finds it.
    ProgramCopy copy;
    const QString socket = SingleInstance::socketFolder() + u'/' +
                           SingleInstance::serverName(QDir(copy.dir.path()).canonicalPath());
    const auto listensAs = [&](const QProcess& p) {
        qint64 pid = 0;
        return SingleInstance::probe(socket, &pid) == SingleInstance::Listener::Ours &&
               pid == p.processId();
    };
    QProcess first;
    copy.start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(listensAs(first), 10000);
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY2(QFileInfo::exists(socket), "the killed copy left no socket file to test with");

    QProcess again;
    copy.start(again);
    QVERIFY(again.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!listensAs(again) && again.state() == QProcess::Running && waited.elapsed() < 10000)
        QTest::qWait(20);
    QVERIFY2(again.state() == QProcess::Running, "the start after a killed copy ended");
    QVERIFY2(listensAs(again), "the start after a killed copy runs without listening");

    QProcess third;
    copy.start(third);
    QVERIFY(third.waitForFinished(5000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(again.state(), QProcess::Running);
    again.kill();
    again.waitForFinished();
}

void TestStartup::helpAndVersion_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QStringList>("said"); // texts standard output holds
    const QStringList help = {"Usage: quintabell [DATA-PREFIX]\n",
                              "quintabell --help | -h | --version\n",
                              "joined by single blanks, is the data prefix",
                              "/home/me/book/quintabl.dat",
                              "DATA-PREFIX + \"quintabl.dat\"",
                              "quintabell-convert --help"};
    QTest::newRow("--help") << "--help" << help;
    QTest::newRow("-h") << "-h" << help;
    QTest::newRow("--version") << "--version" << QStringList{"quintabell " QUINTABELL_VERSION "\n"};
}

void TestStartup::helpAndVersion()
{
    // Answered without a display, and nothing is read, made or shown.
    QFETCH(QString, arg);
    QFETCH(QStringList, said);
    ProgramCopy copy;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(copy.dir.path());
    p.start(copy.exe, {arg});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& text : said)
        QVERIFY2(out.contains(text), qPrintable(text + " not in:\n" + out));
    if (arg != QLatin1String("--version")) {
        // The files beside this copy of the program, by their full names.
        const QString dir = QFileInfo(copy.dir.path()).canonicalFilePath() + u'/';
        for (const char* name : {"quintabl.dat", "quintabl.ini", "quintprn.txt"})
            QVERIFY2(out.contains(dir + QLatin1String(name) + u'\n'), name);
    } else {
        QCOMPARE(out, said.first());
    }
    QVERIFY(p.readAllStandardError().isEmpty());
    QVERIFY(copy.snapshot().isEmpty());
}

void TestStartup::otherTextIsThePrefix_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("book"); // in the working directory
    QTest::newRow("--help and more") << QStringList{"--help", "me"} << "--help mequintabl.dat";
    QTest::newRow("-help") << QStringList{"-help"} << "-helpquintabl.dat";
    QTest::newRow("--version/") << QStringList{"--version/"} << "--version/quintabl.dat";
}

void TestStartup::otherTextIsThePrefix()
{
    QFETCH(QStringList, args);
    QFETCH(QString, book);
    ProgramCopy copy;
    QVERIFY(QDir(copy.dir.path()).mkdir("--version"));
    QProcess p;
    p.setWorkingDirectory(copy.dir.path());
    copy.start(p, args);
    QVERIFY(p.waitForStarted());
    const bool made = waitForFile(copy.file(book), 0);
    p.kill();
    p.waitForFinished();
    QVERIFY2(made, qPrintable(book));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
