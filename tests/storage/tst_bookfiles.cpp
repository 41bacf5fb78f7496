#include "entryfixture.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "testdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The data file and the damage file as the store finds them on disk: not
// plain files (a pipe, a device, a folder, a socket, a link someone put
// there), or a plain file far larger than the index can hold. Each operation
// runs in a child process with a time limit, so one that blocks in open() or
// reads without end fails the test at once instead of hanging it.

namespace {

// What a child reported: its exit code and the store's reason.
struct ChildRun
{
    int code = -1;
    QString reason;
    bool timedOut = false;
};

// Runs `body` in a child; its result is the exit code, and what it puts in
// `reason` comes back. Killed after `limitMs`.
ChildRun runInChild(const std::function<int(QString* reason)>& body, int limitMs)
{
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        QString reason;
        const int code = body(&reason);
        const QByteArray bytes = reason.toUtf8();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return run;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    QByteArray text;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (timer.elapsed() > limitMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        ::usleep(2000); // polling the child, with the limit above
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(fds[0]);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.reason = QString::fromUtf8(text);
    return run;
}

// The child's codes.
enum Code { Refused = 0, Succeeded = 1 };

StoreResult runOperation(const QString& operation)
{
    if (operation == "load")
        return LoadIndex(SortByLastName);
    if (operation == "read")
        return ReadEntryAt(EntryIndex[2].Offset);
    if (operation == "search")
        return SearchEntries(QStringLiteral("a"));
    if (operation == "check")
        return CheckBookUnchanged();
    if (operation == "remove")
        return RemoveEntry(2);
    if (operation == "change")
        return ChangeEntry(2);
    return AppendToDataFile();
}

const QStringList Operations = {"load", "read", "search", "check", "append", "remove", "change"};

// The peak memory the process has used, from /proc.
qint64 peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

} // namespace

class TestBookFiles : public QObject
{
    Q_OBJECT
private slots:
    void dataFileNotPlain_data();
    void dataFileNotPlain();
    void sparseBook_data();
    void sparseBook();
    void damageFileNotPlain_data();
    void damageFileNotPlain();
};

void TestBookFiles::dataFileNotPlain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("told"); // what the message calls it
    const std::pair<const char*, const char*> kinds[] = {
        {"named pipe", "a named pipe"},
        {"link to /dev/zero", "a character device"},
        {"link to /dev/urandom", "a character device"},
        {"folder", "a folder"},
        {"socket", "a socket"},
    };
    for (const auto& [kind, told] : kinds)
        for (const QString& op : Operations)
            QTest::addRow("%s, %s", kind, qPrintable(op)) << kind << op << told;
}

void TestBookFiles::dataFileNotPlain()
{
    // The index is loaded from a plain book; then something else takes the
    // data file's name. Every operation is refused at once, with one clear
    // message naming the file and what it is, and nothing is written.
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QFETCH(QString, told);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, 3);
    const QByteArray name = QFile::encodeName(DataFileName());
    QCOMPARE(::unlink(name.constData()), 0);
    int socketFd = -1;
    if (kind == "named pipe") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind.startsWith("link to ")) {
        QCOMPARE(::symlink(QFile::encodeName(kind.mid(8)).constData(), name.constData()), 0);
    } else if (kind == "folder") {
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
    } else {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    const QStringList before = entriesOf(dir.path());
    CurrentEntry = entryOf({"New"});

    const ChildRun run = runInChild(
        [&](QString* reason) {
            const StoreResult r = runOperation(operation);
            *reason = r.reason;
            return r.ok ? Succeeded : Refused;
        },
        5000);
    if (socketFd >= 0)
        ::close(socketFd);
    QVERIFY2(!run.timedOut, "the operation was still running after 5 s (blocked in open(), or "
                            "reading without end)");
    QCOMPARE(run.code, int(Refused));
    QVERIFY2(run.reason.contains(DataFileName()), qPrintable(run.reason));
    QVERIFY2(run.reason.contains(told + QStringLiteral(", not a plain file")),
             qPrintable(run.reason));
    if (kind.startsWith("link to "))
        QVERIFY2(run.reason.contains(QStringLiteral("a link to ") + kind.mid(8)),
                 qPrintable(run.reason));
    // Nothing made beside it (no temporary or damage file), nothing put in the folder.
    QCOMPARE(entriesOf(dir.path()), before);
    if (kind == "folder")
        QCOMPARE(entriesOf(DataFileName()), QStringList());
}

void TestBookFiles::sparseBook_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* op : {"load", "search", "append", "remove"})
        QTest::newRow(op) << QString(op);
}

void TestBookFiles::sparseBook()
{
    // A sparse file of 104 MB and 5 bytes: to the store, four million empty
    // records and a damaged end. The index takes the first 3060; the file is
    // read only as far as the index reaches, and a removal or an append that
    // must go through all of it does so in blocks: the memory used stays far
    // below the file's size.
    QFETCH(QString, operation);
    TestDir dir;
    constexpr qint64 Records = 4 * 1024 * 1024;
    constexpr qint64 Size = Records * 26 + 5;
    {
        QFile f(DataFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(Size));
    }
    if (operation != "load")
        QB_VERIFY_STORE(LoadIndex(SortByLastName));
    CurrentEntry = entryOf({"New"});

    constexpr qint64 MemoryLimit = 48 * 1024 * 1024;
    const ChildRun run = runInChild(
        [&](QString* reason) {
            const qint64 before = peakBytes();
            const StoreResult r = runOperation(operation);
            const qint64 grown = peakBytes() - before;
            if (!r.ok) {
                *reason = r.reason;
                return 2;
            }
            if (grown > MemoryLimit) {
                *reason = QStringLiteral("the peak memory grew by %1 MB").arg(grown >> 20);
                return 3;
            }
            if (EntryCount != MaxEntries) {
                *reason = QStringLiteral("%1 entries listed").arg(EntryCount);
                return 4;
            }
            return 0;
        },
        60000);
    QVERIFY2(!run.timedOut, "the operation was still running after 60 s");
    QVERIFY2(run.code == 0,
             qPrintable(QStringLiteral("code %1: %2").arg(run.code).arg(run.reason)));

    // What the file holds afterwards, from its size: the records behind the
    // index's end are all kept, the damaged end moved to the damage file.
    const qint64 now = QFileInfo(DataFileName()).size();
    if (operation == "remove") {
        QCOMPARE(now, (Records - 1) * 26);
        QCOMPARE(readBytes(DamageFileName()), QByteArray(5, '\0'));
    } else if (operation == "append") {
        QCOMPARE(now, Records * 26 + recordBytes({"New"}).size());
        QCOMPARE(readBytes(DamageFileName()), QByteArray(5, '\0'));
    } else {
        QCOMPARE(now, Size);
        QVERIFY(!QFileInfo::exists(DamageFileName()));
    }
}

void TestBookFiles::damageFileNotPlain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("told");
    const std::pair<const char*, const char*> kinds[] = {
        {"link to another file", "symbolic link"},
        {"link to a missing file", "symbolic link"},
        {"named pipe", "a named pipe, not a plain file"},
        {"folder", "a folder, not a plain file"},
    };
    for (const auto& [kind, told] : kinds)
        for (const char* op : {"append", "remove", "change"})
            QTest::addRow("%s, %s", kind, op) << kind << QString(op) << told;
}

void TestBookFiles::damageFileNotPlain()
{
    // The data prefix may name a folder others can write to: whatever they
    // put at the damage file's name is not written through. The write is
    // refused with a message, and the damaged bytes stay where they are.
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QFETCH(QString, told);
    TestDir dir;
    const QByteArray book = numberedBook(3) + QByteArray("\x05");
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(DamagedBytes, 1);
    const QString victim = dir.file(QStringLiteral("victim"));
    const QByteArray side = QFile::encodeName(DamageFileName());
    if (kind == "link to another file") {
        writeBytes(victim, "someone's file");
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), side.constData()), 0);
    } else if (kind == "link to a missing file") {
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), side.constData()), 0);
    } else if (kind == "named pipe") {
        QCOMPARE(::mkfifo(side.constData(), 0600), 0);
    } else {
        QCOMPARE(::mkdir(side.constData(), 0700), 0);
    }
    CurrentEntry = entryOf({"New"});

    const ChildRun run = runInChild(
        [&](QString* reason) {
            const StoreResult r = runOperation(operation);
            *reason = r.reason;
            return r.ok ? Succeeded : Refused;
        },
        5000);
    QVERIFY2(!run.timedOut, "the operation was still running after 5 s");
    QVERIFY2(run.code == Refused, qPrintable(run.reason));
    QVERIFY2(run.reason.contains(DamageFileName()), qPrintable(run.reason));
    QVERIFY2(run.reason.contains(told), qPrintable(run.reason));
    QCOMPARE(readBytes(DataFileName()), book);
    if (kind == "link to another file")
        QCOMPARE(readBytes(victim), QByteArray("someone's file"));
    else
        QVERIFY(!QFileInfo::exists(victim));
    if (kind.startsWith("link"))
        QVERIFY(QFileInfo(DamageFileName()).isSymLink());
    if (kind == "folder")
        QCOMPARE(entriesOf(DamageFileName()), QStringList());
}

QTEST_GUILESS_MAIN(TestBookFiles)
#include "tst_bookfiles.moc"
