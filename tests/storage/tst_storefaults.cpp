#include "entryfixture.h"
#include "entrystore.h"
#include "filesizelimit.h"
#include "testdir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The store under a full disk, a directory it may not write, and a removal
// killed part-way: the data file is always whole, the old one or the new one.
class TestStoreFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fullDisk_data();
    void fullDisk();
    void unwritableDirectory_data();
    void unwritableDirectory();
    void killedRemoval();
};

namespace {

QByteArray bigRecord()
{
    // Larger than QFile's write buffer, so it is written past it.
    return recordBytes(
        {"Big", "", "", "", "", "", "", "", "()", "()", "()", "", QByteArray(30000, 'b')});
}

// How a child process ended: its exit code, or 128 + the signal that killed it.
int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

void TestStoreFaults::initTestCase()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestStoreFaults::fullDisk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("record"); // what an append writes
    QTest::addColumn<int>("room");          // bytes the disk still takes
    QTest::addColumn<bool>("roomFromEnd");  // room counted from the end of the data file
    QTest::addColumn<bool>("tailMoved");    // the damaged bytes found room in the damage file

    const QByteArray small = recordBytes({"New", "Entry", "", "", "", "", "", "", "()"});
    const QByteArray big = bigRecord();
    for (int room : {0, 1, int(small.size() / 2), int(small.size() - 1)})
        QTest::addRow("append, room for %d of %d bytes", room, int(small.size()))
            << "append" << QByteArray() << small << room << true << false;
    for (int room : {0, 1, 16384, int(big.size() - 1)})
        QTest::addRow("big append, room for %d of %d bytes", room, int(big.size()))
            << "append" << QByteArray() << big << room << true << false;
    for (int room : {0, 1, 4000, 8000})
        QTest::addRow("removal, new file cut at %d bytes", room)
            << "remove" << QByteArray() << QByteArray() << room << false << false;

    // Damaged bytes at the end are moved to the damage file first; that
    // file, too, may find the disk full.
    const QByteArray tail = QByteArray("\x10\x00", 2) + QByteArray(300, 't');
    for (int room : {0, 100, 4000})
        QTest::addRow("removal with a damaged tail, cut at %d bytes", room)
            << "remove" << tail << QByteArray() << room << false << false;
    for (int room : {0, 100})
        QTest::addRow("append with a damaged tail, room for %d bytes", room)
            << "append" << tail << small << room << false << false;
    // The damaged bytes are moved and cut off before the append fails: the
    // data file keeps exactly its whole records.
    QTest::newRow("append with a damaged tail, room for the tail only")
        << "append" << tail << small << 4000 << false << true;
}

void TestStoreFaults::fullDisk()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, record);
    QFETCH(int, room);
    QFETCH(bool, roomFromEnd);
    QFETCH(bool, tailMoved);
    TestDir dir;
    const QByteArray records = numberedBook(120);
    const QByteArray book = records + tail;
    if (operation == "remove") // its new file must not fit in the room
        QVERIFY(room < records.size() - numberedRecord(1).size());
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex());
    const qint16 count = EntryCount;
    if (operation == "append") {
        // The entry to append, read from its bytes.
        writeBytes(dir.file("entry"), record);
        EntryFile entry;
        QB_VERIFY_STORE(entry.open(dir.file("entry")));
        QB_VERIFY_STORE(ReadEntry(entry, 1));
    }

    StoreResult result;
    {
        FileSizeLimit limit(rlim_t(room) + (roomFromEnd ? rlim_t(book.size()) : 0));
        QVERIFY(limit.active());
        result = operation == "append" ? AppendToDataFile() : RemoveEntry(1);
    }
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(readBytes(DataFileName()), tailMoved ? records : book);
    QVERIFY(!QFileInfo::exists(TempFileName()));
    // Nothing half-written is left in the damage file either.
    QCOMPARE(readBytes(DamageFileName()), tailMoved ? tail : QByteArray());

    // With room again the same operation goes through, right behind the old
    // records.
    QB_VERIFY_STORE(LoadIndex());
    QCOMPARE(EntryCount, count);
    if (operation == "append") {
        QB_VERIFY_STORE(AppendToDataFile());
        QCOMPARE(readBytes(DataFileName()), records + record);
    } else {
        QB_VERIFY_STORE(RemoveEntry(1));
        QCOMPARE(readBytes(DataFileName()), records.mid(numberedRecord(1).size()));
    }
    QCOMPARE(readBytes(DamageFileName()), tail);
}

void TestStoreFaults::unwritableDirectory_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("append") << "append";
    QTest::newRow("removal") << "remove";
}

void TestStoreFaults::unwritableDirectory()
{
    // Root writes anywhere, so the store runs in a child that gives up root;
    // without root, the directory and the file are made read-only.
    QFETCH(QString, operation);
    TestDir dir;
    const QByteArray book = numberedBook(5);
    writeBytes(DataFileName(), book);
    const QByteArray dirName = QFile::encodeName(dir.path());
    const QByteArray fileName = QFile::encodeName(DataFileName());
    const bool root = geteuid() == 0;
    QCOMPARE(chmod(fileName.constData(), 0444), 0);
    QCOMPARE(chmod(dirName.constData(), root ? 0755 : 0555), 0);

    enum { Done = 0, LoadFailed = 2, Succeeded = 3, CannotSetUp = 77 };
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(CannotSetUp);
        if (access(dirName.constData(), W_OK) == 0 || access(dirName.constData(), R_OK | X_OK) != 0)
            _exit(CannotSetUp);
        if (!LoadIndex().ok || EntryCount != 5)
            _exit(LoadFailed);
        CurrentEntry = entryOf({"New"});
        const StoreResult result = operation == "append" ? AppendToDataFile() : RemoveEntry(2);
        _exit(result.ok || result.reason.isEmpty() ? Succeeded : Done);
    }
    const int code = waitForChild(pid);
    chmod(dirName.constData(), 0700);
    if (code == CannotSetUp)
        QSKIP("cannot run the store without write access to its directory here");
    QCOMPARE(code, int(Done));
    QCOMPARE(readBytes(DataFileName()), book);
    QVERIFY(!QFileInfo::exists(TempFileName()));
}

void TestStoreFaults::killedRemoval()
{
    TestDir dir;
    // About a megabyte, so that a removal takes long enough to be hit inside.
    QByteArray book;
    for (int i = 1; i <= 2500; ++i)
        book += recordBytes({"Last" + QByteArray::number(i), "First", "", "", "", "", "", "", "()",
                             "()", "()", "", QByteArray(400 + i % 50, 'c')});
    const qint16 row = 1200;
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex());
    QCOMPARE(EntryCount, 2500);
    const qsizetype start = EntryIndex[row].Offset - 1;
    const QByteArray after = book.left(start) + book.mid(EntryIndex[row + 1].Offset - 1);

    // The child inherits the index, so it starts right at the removal.
    const auto startRemoval = [&] {
        writeBytes(DataFileName(), book);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(RemoveEntry(row).ok ? 0 : 1);
        return pid;
    };

    qint64 longest = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = startRemoval();
        QVERIFY(pid > 0);
        QCOMPARE(waitForChild(pid), 0);
        longest = std::max(longest, timer.nsecsElapsed() / 1000);
        QCOMPARE(readBytes(DataFileName()), after);
    }

    // Kill points spread over the whole removal and a bit beyond, jittered.
    const int runs = 48;
    int old = 0, replaced = 0;
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
    for (int i = 0; i < runs; ++i) {
        const qint64 delay = longest * 5 / 4 * i / runs + random.bounded(int(longest / runs) + 1);
        const pid_t pid = startRemoval();
        QVERIFY(pid > 0);
        usleep(useconds_t(delay));
        kill(pid, SIGKILL);
        waitForChild(pid);

        const QByteArray now = readBytes(DataFileName());
        if (now == book)
            ++old;
        else if (now == after)
            ++replaced;
        else
            QFAIL(qPrintable(QStringLiteral("killed after %1 us: the data file has %2 bytes, "
                                            "neither the old %3 nor the new %4")
                                 .arg(delay)
                                 .arg(now.size())
                                 .arg(book.size())
                                 .arg(after.size())));
    }
    qInfo("removal takes %lld us; of %d killed, %d left the old file, %d the new one", longest,
          runs, old, replaced);
    QVERIFY(old > 0);

    // A temporary file a killed removal left behind does not get in the way.
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(RemoveEntry(row));
    QCOMPARE(readBytes(DataFileName()), after);
    QVERIFY(!QFileInfo::exists(TempFileName()));
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
