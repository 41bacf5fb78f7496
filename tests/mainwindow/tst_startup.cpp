// The built program started as a process, from a directory of its own.
#include "settings.h"
#include "singleinstance.h"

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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
