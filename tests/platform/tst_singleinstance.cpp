// The one-copy check: where its socket lives, who may take or answer it,
// what is left there by others, and that the listening copy never waits on
// its callers. Other copies and strangers are processes of instancepeer;
// run as root, a stranger runs under a user id nobody has.
#include "peerprocess.h"
#include "platform/core/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

bool isRoot()
{
    return ::geteuid() == 0;
}

// The sockets this process holds open.
int socketCount()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1) >
                0 &&
            std::strncmp(target, "socket:", 7) == 0)
            ++count;
    }
    return count;
}

sockaddr_un addressOf(const QString& path, socklen_t* len)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(bytes.size()) + 1);
    return addr;
}

// Keeps the soft limit of open files at `files` while it lives.
class FileLimit
{
public:
    explicit FileLimit(rlim_t files)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit low = m_old;
        low.rlim_cur = std::min(files, m_old.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old;
};

// CPU time this process has used, in milliseconds.
qint64 cpuMs()
{
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

using PeerProcess::listedName;
using PeerProcess::Peer;
using PeerProcess::strangerUid;

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void socketFolder_data();
    void socketFolder();
    void anotherUserTakesTheNameFirst();
    void whatIsLeftAtTheSocket_data();
    void whatIsLeftAtTheSocket();
    void twoCopiesAtTheSameMoment();
    void callersAreDropped_data();
    void callersAreDropped();
    void floodOfIdleConnections();
    void descriptorsRunOut();

private:
    QString socketPath(const QString& programDirectory) const
    {
        return m_runtime->path() + u'/' + SingleInstance::serverName(programDirectory);
    }
    QString program() const { return m_temp->path() + QStringLiteral("/program"); }

    // A folder anybody may enter, holding a copy of instancepeer that anybody
    // may run: a stranger cannot reach into the build tree of root's.
    QTemporaryDir m_public;
    QString m_peer;
    std::unique_ptr<QTemporaryDir> m_runtime; // $XDG_RUNTIME_DIR of each test
    std::unique_ptr<QTemporaryDir> m_temp;    // $TMPDIR of each test
    QByteArray m_oldRuntime, m_oldTemp;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_public.isValid());
    m_peer = PeerProcess::publicCopy(QStringLiteral(INSTANCEPEER_EXE), m_public);
    QVERIFY(!m_peer.isEmpty());
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldTemp = qgetenv("TMPDIR");
}

void TestSingleInstance::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid() && m_temp->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
}

void TestSingleInstance::cleanup()
{
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", m_oldRuntime}, std::pair{"TMPDIR", m_oldTemp}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Folders a test gave away or closed are the test's to clean up.
    for (const auto* dir : {m_runtime.get(), m_temp.get()}) {
        if (dir) {
            ::chmod(QFile::encodeName(dir->path()).constData(), 0700);
            ::chown(QFile::encodeName(dir->path()).constData(), ::geteuid(), ::getegid());
        }
    }
    m_runtime.reset();
    m_temp.reset();
}

void TestSingleInstance::socketFolder_data()
{
    // How $XDG_RUNTIME_DIR and the folder in $TMPDIR stand, and which of
    // them the sockets go to.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("chosen");
    // clang-format off
    QTest::newRow("runtime folder of the user's own") << "own" << "none" << "runtime";
    QTest::newRow("runtime folder by a link") << "link" << "none" << "runtime";
    QTest::newRow("runtime folder open to its group") << "group" << "none" << "temp";
    QTest::newRow("runtime folder open to all") << "all" << "none" << "temp";
    QTest::newRow("runtime folder of another user") << "stranger" << "none" << "temp";
    QTest::newRow("runtime folder not set") << "unset" << "none" << "temp";
    QTest::newRow("runtime folder missing") << "missing" << "none" << "temp";
    QTest::newRow("runtime folder a file") << "file" << "none" << "temp";
    QTest::newRow("runtime folder too long a name") << "long" << "none" << "temp";
    QTest::newRow("temporary folder from an earlier run") << "unset" << "own" << "temp";
    QTest::newRow("temporary folder open to others") << "unset" << "open" << "none";
    QTest::newRow("temporary folder of another user") << "group" << "stranger" << "none";
    QTest::newRow("temporary folder a link to one's own") << "unset" << "link" << "none";
    QTest::newRow("temporary folder a file") << "unset" << "file" << "none";
    QTest::newRow("temporary folder set to a missing one") << "unset" << "missing" << "tmp";
    // clang-format on
}

void TestSingleInstance::socketFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, temp);
    QFETCH(QString, chosen);
    if ((runtime == "stranger" || temp == "stranger") && !isRoot())
        QSKIP("giving a folder to another user needs root");

    const QString base = m_runtime->path();
    const QByteArray baseName = QFile::encodeName(base);
    QString runtimeDir = base;
    if (runtime == "link") {
        runtimeDir = m_temp->path() + QStringLiteral("/runtime-link");
        QVERIFY(QFile::link(base, runtimeDir));
    } else if (runtime == "group" || runtime == "all") {
        QVERIFY(::chmod(baseName.constData(), runtime == "group" ? 0750 : 0777) == 0);
    } else if (runtime == "stranger") {
        QVERIFY(::chown(baseName.constData(), strangerUid(), strangerUid()) == 0);
    } else if (runtime == "missing") {
        runtimeDir = base + QStringLiteral("/gone");
    } else if (runtime == "file") {
        runtimeDir = base + QStringLiteral("/file");
        QFile f(runtimeDir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (runtime == "long") {
        runtimeDir = base + u'/' + QString(80, u'x');
        QVERIFY(QDir().mkdir(runtimeDir));
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
    }
    if (runtime == "unset")
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));

    const QString tempDir = QDir(m_temp->path()).canonicalPath() + QStringLiteral("/quintabell-") +
                            QString::number(::geteuid());
    const QByteArray tempName = QFile::encodeName(tempDir);
    if (temp == "own" || temp == "open" || temp == "stranger")
        QVERIFY(::mkdir(tempName.constData(), temp == "open" ? 0755 : 0700) == 0);
    if (temp == "open")
        QVERIFY(::chmod(tempName.constData(), 0755) == 0); // whatever the umask
    if (temp == "stranger")
        QVERIFY(::chown(tempName.constData(), strangerUid(), strangerUid()) == 0);
    if (temp == "link") {
        const QString own = m_temp->path() + QStringLiteral("/elsewhere");
        QVERIFY(::mkdir(QFile::encodeName(own).constData(), 0700) == 0);
        QVERIFY(QFile::link(own, tempDir));
    }
    if (temp == "file") {
        QFile f(tempDir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (temp == "missing")
        qputenv("TMPDIR", QFile::encodeName(m_temp->path() + QStringLiteral("/gone")));

    QString why;
    const QString folder = SingleInstance::socketFolder(true, &why);
    if (chosen == "none") {
        QVERIFY2(folder.isEmpty(), qPrintable(folder));
        QVERIFY(!why.isEmpty());
        // The program then runs, and says why it could not make the check.
        SingleInstance instance(program());
        QVERIFY(instance.claim());
        QVERIFY2(!instance.problem().isEmpty(), "no word that the check was not made");
        return;
    }
    const QString systemTemp = QStringLiteral("/tmp/quintabell-") + QString::number(::geteuid());
    QCOMPARE(folder, chosen == "runtime" ? runtimeDir : chosen == "tmp" ? systemTemp : tempDir);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 077, mode_t(0));
    // The sockets go there, and work.
    SingleInstance first(program());
    QVERIFY(first.claim());
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(QFileInfo::exists(folder + u'/' + SingleInstance::serverName(program())));
    SingleInstance second(program());
    QVERIFY(!second.claim());
}

void TestSingleInstance::anotherUserTakesTheNameFirst()
{
    if (!isRoot())
        QSKIP("running a process as another user needs root");
    // The name a copy listens on is there for all to read: another user
    // takes it while no copy runs.
    QString name;
    {
        SingleInstance before(program());
        QVERIFY(before.claim());
        name = listedName(SingleInstance::serverName(program()));
    }
    QVERIFY2(!name.isEmpty(), "the listening copy is not to be found in /proc/net/unix");
    Peer stranger(m_peer, {"listen", name}, true);
    const QByteArray took = stranger.line();
    QVERIFY2(took == "listening" || took.startsWith("failed"), took.constData());

    SingleInstance first(program());
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    SingleInstance second(program());
    QVERIFY2(!second.claim(),
             qPrintable("a second copy runs beside the first; the stranger's bind of " + name +
                        ": " + took));
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
    stranger.say("report");
    const QByteArray report = stranger.line();
    QVERIFY2(!report.contains("activate"), report.constData());
}

void TestSingleInstance::whatIsLeftAtTheSocket_data()
{
    QTest::addColumn<QString>("left");
    QTest::newRow("the socket of a copy that was killed") << "killed";
    QTest::newRow("a socket nobody listens on") << "unheard";
    QTest::newRow("another user listening") << "stranger";
}

void TestSingleInstance::whatIsLeftAtTheSocket()
{
    QFETCH(QString, left);
    const QString path = socketPath(program());
    std::unique_ptr<Peer> stranger;
    std::unique_ptr<QTemporaryDir> room;
    if (left == "killed") {
        Peer copy(m_peer, {"claim", program()});
        QCOMPARE(copy.line(), QByteArray("first"));
        copy.killHard();
    } else if (left == "unheard") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len;
        const sockaddr_un addr = addressOf(path, &len);
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0);
        ::close(fd);
    } else {
        if (!isRoot())
            QSKIP("running a process as another user needs root");
        // It listens in a folder of its own; the socket is then moved to
        // where the program looks, as only root could.
        room = std::make_unique<QTemporaryDir>(m_public.path() + QStringLiteral("/room-XXXXXX"));
        QVERIFY(::chmod(QFile::encodeName(room->path()).constData(), 0777) == 0);
        const QString own = room->path() + QStringLiteral("/socket");
        stranger = std::make_unique<Peer>(m_peer, QStringList{"listen", own}, true);
        QCOMPARE(stranger->line(), QByteArray("listening"));
        QVERIFY(::rename(QFile::encodeName(own).constData(), QFile::encodeName(path).constData()) ==
                0);
    }
    QVERIFY2(QFileInfo::exists(path), "nothing was left at the socket");

    SingleInstance first(program());
    QVERIFY2(first.claim(), "it took what was left there for a running copy, and ended");
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    SingleInstance second(program());
    QVERIFY2(!second.claim(), "a second copy runs beside the first");
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
    if (stranger) {
        stranger->say("report");
        const QByteArray report = stranger->line();
        QVERIFY2(report.startsWith("seen"), report.constData());
        QVERIFY2(!report.contains("activate"), ("a stranger was asked: " + report).constData());
    }
}

void TestSingleInstance::twoCopiesAtTheSameMoment()
{
    // Copies let go together, again and again: exactly one runs each time,
    // and it hears from each of the others.
    constexpr int Rounds = 12;
    constexpr int Copies = 4;
    for (int round = 0; round < Rounds; ++round) {
        const QString dir = program() + QString::number(round);
        std::vector<std::unique_ptr<Peer>> copies;
        for (int i = 0; i < Copies; ++i) {
            copies.push_back(std::make_unique<Peer>(m_peer, QStringList{"claim", dir, "--wait"}));
        }
        for (auto& copy : copies)
            QCOMPARE(copy->line(), QByteArray("ready"));
        for (auto& copy : copies)
            copy->say("go");
        Peer* first = nullptr;
        int seconds = 0;
        for (auto& copy : copies) {
            const QByteArray said = copy->line();
            if (said == "first") {
                QVERIFY2(!first, qPrintable(QStringLiteral("two copies run, round %1").arg(round)));
                first = copy.get();
            } else {
                QVERIFY2(said == "second", said.constData());
                ++seconds;
            }
        }
        QVERIFY2(first, qPrintable(QStringLiteral("no copy runs, round %1").arg(round)));
        for (int i = 0; i < seconds; ++i)
            QCOMPARE(first->line(), QByteArray("activated"));
    }
}

void TestSingleInstance::callersAreDropped_data()
{
    // What a caller says, whether that brings the window forward, and
    // whether the caller is dropped at once or only when its time is up.
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("activates");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("the request") << QByteArray("activate\n") << true << true;
    QTest::newRow("the request, then more") << QByteArray("activate\nactivate\n") << true << true;
    QTest::newRow("nothing") << QByteArray() << false << false;
    QTest::newRow("half the request") << QByteArray("activ") << false << false;
    QTest::newRow("another line") << QByteArray("hello\n") << false << true;
    QTest::newRow("the request in capitals") << QByteArray("ACTIVATE\n") << false << true;
    QTest::newRow("the request without its end") << QByteArray("activate ") << false << true;
    QTest::newRow("a long line") << QByteArray(4000, 'a') << false << true;
}

void TestSingleInstance::callersAreDropped()
{
    QFETCH(QByteArray, said);
    QFETCH(bool, activates);
    QFETCH(bool, atOnce);
    SingleInstance first(program());
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    socklen_t len;
    const sockaddr_un addr = addressOf(socketPath(program()), &len);
    QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0);
    QElapsedTimer since;
    since.start();
    if (!said.isEmpty())
        QCOMPARE(::send(fd, said.constData(), size_t(said.size()), MSG_NOSIGNAL),
                 ssize_t(said.size()));

    // Dropped: the other end is closed.
    bool dropped = false;
    while (!dropped && since.elapsed() < 5000) {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        dropped = n == 0 || (n < 0 && errno != EAGAIN);
        if (!dropped)
            QTest::qWait(5);
    }
    QVERIFY2(dropped, "the caller was never dropped");
    if (atOnce)
        QVERIFY2(since.elapsed() < SingleInstance::CallerTimeoutMs / 2,
                 qPrintable(QStringLiteral("dropped only after %1 ms").arg(since.elapsed())));
    else
        QVERIFY2(since.elapsed() >= SingleInstance::CallerTimeoutMs * 3 / 4,
                 qPrintable(QStringLiteral("dropped after %1 ms").arg(since.elapsed())));
    QCOMPARE(asked.count(), activates ? 1 : 0);
}

void TestSingleInstance::floodOfIdleConnections()
{
    // The common limit of open files, and more idle callers than it allows.
    const FileLimit limit(1024);
    SingleInstance first(program());
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    const int baseline = socketCount();

    Peer flood(m_peer, {"flood", socketPath(program()), "1100", "1500"});
    int most = baseline;
    const QDeadlineTimer deadline(10000);
    QByteArray connected;
    while (connected.isEmpty() && !deadline.hasExpired()) {
        most = std::max(most, socketCount());
        connected = flood.line(5);
    }
    QVERIFY2(connected.startsWith("connected "), connected.constData());
    QVERIFY2(most <= baseline + SingleInstance::MaxCallers,
             qPrintable(QStringLiteral("%1 callers held at once").arg(most - baseline)));
    const int callers = connected.mid(10).toInt();
    QVERIFY(callers > 0);

    // Each of them dropped in its time, while the flood holds on to them.
    const QByteArray all = "closed " + QByteArray::number(callers);
    const QDeadlineTimer drained(30000);
    QByteArray closed;
    while (closed != all && !drained.hasExpired()) {
        flood.say("report");
        closed = flood.line();
        most = std::max(most, socketCount());
    }
    QCOMPARE(closed, all);
    QVERIFY2(most <= baseline + SingleInstance::MaxCallers,
             qPrintable(QStringLiteral("%1 callers held at once").arg(most - baseline)));
    QCOMPARE(socketCount(), baseline);

    // And the next copy gets through.
    SingleInstance second(program());
    QVERIFY(!second.claim());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
}

void TestSingleInstance::descriptorsRunOut()
{
    // A caller waits while the program has no descriptor left to take it
    // with: it is taken once one is free, and meanwhile nothing spins.
    SingleInstance first(program());
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    Peer second(m_peer, {"claim", program(), "--wait"});
    QCOMPARE(second.line(), QByteArray("ready"));

    std::vector<int> taken;
    {
        const FileLimit limit(256);
        const auto takeAll = [&] {
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            return errno == EMFILE;
        };
        const auto release = qScopeGuard([&] {
            for (const int fd : taken)
                ::close(fd);
        });
        QVERIFY(takeAll());
        // The event loop does not run until the caller has called and the
        // descriptors its process freed on ending are taken again.
        second.say("go");
        QVERIFY(second.waitForEnd());
        QCOMPARE(second.rest().trimmed(), QByteArray("second"));
        QVERIFY(takeAll());
        // What the process spends while the caller cannot be taken.
        const qint64 cpuBefore = cpuMs();
        QElapsedTimer window;
        window.start();
        while (window.elapsed() < 600)
            QTest::qWait(20);
        const qint64 spent = cpuMs() - cpuBefore;
        QVERIFY2(
            spent * 10 < window.elapsed() * 3,
            qPrintable(
                QStringLiteral("%1 ms of CPU time in %2 ms").arg(spent).arg(window.elapsed())));
        QCOMPARE(asked.count(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
