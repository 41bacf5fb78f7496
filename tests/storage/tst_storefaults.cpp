#include "entryfixture.h"
#include "filesizelimit.h"
#include "storage/entrystore.h"
#include "syscallhooks.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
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
    void readOnlyDataFile_data();
    void readOnlyDataFile();
    void failedCut_data();
    void failedCut();
    void uncutAppend_data();
    void uncutAppend();
    void tempFileMode_data();
    void tempFileMode();
    void killedRemoval();
};

namespace {

QByteArray bigRecord()
{
    // Larger than QFile's write buffer, so it is written past it.
    return recordBytes(
        {"Big", "", "", "", "", "", "", "", "()", "()", "()", "", QByteArray(30000, 'b')});
}

using Unprivileged::waitForChild;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A hook that fails the calls on the data file with `err` and lets all others through.
SyscallHooks::FdHook failOnDataFile(int err)
{
    const QString data = QFileInfo(DataFileName()).canonicalFilePath();
    return [data, err](int fd) { return SyscallHooks::pathOf(fd) == data ? err : 0; };
}

// Reads the entry to be written from its bytes, so a test knows them exactly.
void setCurrentEntry(const TestDir& dir, const QByteArray& record)
{
    writeBytes(dir.file("entry"), record);
    EntryFile entry;
    QB_VERIFY_STORE(entry.open(dir.file("entry")));
    QB_VERIFY_STORE(ReadEntry(entry, 1));
}

// The steps a test runs without root report back through the exit code.
enum ChildResult { Refused = 0, LoadFailed = 2, Succeeded = 3, NoReason = 4 };

int childResult(const StoreResult& result)
{
    return result.ok ? Succeeded : result.reason.isEmpty() ? NoReason : Refused;
}

StoreResult runOperation(const QString& operation, qint16 row)
{
    if (operation == "append")
        return AppendToDataFile();
    if (operation == "change")
        return ChangeEntry(row);
    return RemoveEntry(row);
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
    for (int room : {0, 4000})
        QTest::addRow("change, new file cut at %d bytes", room)
            << "change" << QByteArray() << small << room << false << false;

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
    if (operation != "append") // its new file must not fit in the room
        QVERIFY(room < records.size() - numberedRecord(1).size());
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const qint16 count = EntryCount;
    if (operation != "remove")
        setCurrentEntry(dir, record);

    StoreResult result;
    {
        FileSizeLimit limit(rlim_t(room) + (roomFromEnd ? rlim_t(book.size()) : 0));
        QVERIFY(limit.active());
        result = runOperation(operation, 1);
    }
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(readBytes(DataFileName()), tailMoved ? records : book);
    QVERIFY(!QFileInfo::exists(TempFileName()));
    // Nothing half-written is left in the damage file either.
    QCOMPARE(readBytes(DamageFileName()), tailMoved ? tail : QByteArray());

    // With room again the same operation goes through, right behind the old
    // records.
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, count);
    if (operation == "append") {
        QB_VERIFY_STORE(AppendToDataFile());
        QCOMPARE(readBytes(DataFileName()), records + record);
    } else if (operation == "change") {
        QB_VERIFY_STORE(ChangeEntry(1));
        QCOMPARE(readBytes(DataFileName()), records.mid(numberedRecord(1).size()) + record);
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
    QFETCH(QString, operation);
    TestDir dir;
    const QByteArray book = numberedBook(5);
    writeBytes(DataFileName(), book);
    const QByteArray dirName = QFile::encodeName(dir.path());
    const QByteArray fileName = QFile::encodeName(DataFileName());
    QCOMPARE(chmod(fileName.constData(), 0444), 0);
    QCOMPARE(chmod(dirName.constData(), Unprivileged::readOnlyFolder()), 0);

    const int code = Unprivileged::run([&] {
        if (access(dirName.constData(), W_OK) == 0 || access(dirName.constData(), R_OK | X_OK) != 0)
            return Unprivileged::CannotSetUp;
        if (!LoadIndex(SortByLastName).ok || EntryCount != 5)
            return int(LoadFailed);
        CurrentEntry = entryOf({"New"});
        return childResult(runOperation(operation, 2));
    });
    chmod(dirName.constData(), 0700);
    if (code == Unprivileged::CannotSetUp)
        QSKIP("cannot run the store without write access to its directory here");
    QCOMPARE(code, int(Refused));
    QCOMPARE(readBytes(DataFileName()), book);
    QVERIFY(!QFileInfo::exists(TempFileName()));
}

void TestStoreFaults::readOnlyDataFile_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("append") << "append";
    QTest::newRow("removal") << "remove";
    QTest::newRow("change") << "change";
}

void TestStoreFaults::readOnlyDataFile()
{
    // A read-only book in a folder that may be written: renaming over it
    // would need only the folder's permission, but the file's own counts.
    QFETCH(QString, operation);
    TestDir dir;
    const QByteArray book = numberedBook(5);
    writeBytes(DataFileName(), book);
    const QByteArray dirName = QFile::encodeName(dir.path());
    const QByteArray fileName = QFile::encodeName(DataFileName());
    QCOMPARE(chmod(fileName.constData(), 0444), 0);
    QCOMPARE(chmod(dirName.constData(), Unprivileged::writableFolder()), 0);
    struct stat before;
    QCOMPARE(stat(fileName.constData(), &before), 0);

    const int code = Unprivileged::run([&] {
        if (access(fileName.constData(), W_OK) == 0 || access(dirName.constData(), W_OK) != 0)
            return Unprivileged::CannotSetUp;
        if (!LoadIndex(SortByLastName).ok || EntryCount != 5)
            return int(LoadFailed);
        CurrentEntry = entryOf({"New"});
        return childResult(runOperation(operation, 2));
    });
    chmod(dirName.constData(), 0700);
    if (code == Unprivileged::CannotSetUp)
        QSKIP("cannot run the store on a read-only file here");
    QCOMPARE(code, int(Refused));
    QCOMPARE(readBytes(DataFileName()), book);
    struct stat after;
    QCOMPARE(stat(fileName.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode & 07777, mode_t(0444));
    QVERIFY(!QFileInfo::exists(TempFileName()));
    QVERIFY(!QFileInfo::exists(DamageFileName()));
}

void TestStoreFaults::failedCut_data()
{
    QTest::addColumn<QString>("call"); // the call on the data file that fails
    QTest::addColumn<int>("error");
    QTest::newRow("flush after the cut, I/O error") << "fsync" << EIO;
    QTest::newRow("flush after the cut, disk full") << "fsync" << ENOSPC;
    QTest::newRow("the cut itself, I/O error") << "ftruncate" << EIO;
}

void TestStoreFaults::failedCut()
{
    // Before an append, the damaged end is copied to the damage file and cut
    // off the data file. However that fails, its bytes stay in one of them.
    QFETCH(QString, call);
    QFETCH(int, error);
    TestDir dir;
    const QByteArray records = numberedBook(4);
    const QByteArray tail = QByteArray("\x10\x00", 2) + QByteArray(300, 't');
    writeBytes(DataFileName(), records + tail);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    CurrentEntry = entryOf({"New"});

    StoreResult result;
    {
        SyscallHooks::Scope hooks;
        if (call == "fsync")
            SyscallHooks::onFsync(failOnDataFile(error));
        else
            SyscallHooks::onFtruncate(failOnDataFile(error));
        result = AppendToDataFile();
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.reason.contains(errorText(error)), qPrintable(result.reason));
    QVERIFY2(!result.reason.contains("Unknown error"), qPrintable(result.reason));
    if (call == "fsync") {
        // The cut was made, maybe not on disk: the damage file keeps the bytes.
        QCOMPARE(readBytes(DataFileName()), records);
        QCOMPARE(readBytes(DamageFileName()), tail);
    } else {
        QCOMPARE(readBytes(DataFileName()), records + tail);
        QVERIFY(!QFileInfo::exists(DamageFileName()));
    }

    // With the disk well again the entry goes right behind the records, and
    // the damaged bytes are kept once.
    QB_VERIFY_STORE(AppendToDataFile());
    QCOMPARE(readBytes(DataFileName()), records + recordBytes({"New"}));
    QCOMPARE(readBytes(DamageFileName()), tail);
}

void TestStoreFaults::uncutAppend_data()
{
    QTest::addColumn<bool>("whole");     // the whole record went in, its flush failed; else a part
    QTest::addColumn<bool>("sameAgain"); // saved again unchanged; else another entry
    QTest::newRow("whole record, saved again") << true << true;
    QTest::newRow("whole record, then another") << true << false;
    QTest::newRow("part of it, saved again") << false << true;
    QTest::newRow("part of it, then another") << false << false;
}

void TestStoreFaults::uncutAppend()
{
    // An append fails and so does cutting the file back: the message must
    // not call the book unchanged, and saving again must not add it twice.
    QFETCH(bool, whole);
    QFETCH(bool, sameAgain);
    TestDir dir;
    const QByteArray records = numberedBook(4);
    writeBytes(DataFileName(), records);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const QByteArray record = bigRecord();
    setCurrentEntry(dir, record);
    const EntryRecord entry = CurrentEntry;

    StoreResult result;
    {
        SyscallHooks::Scope hooks;
        SyscallHooks::onFtruncate(failOnDataFile(EIO));
        if (whole) {
            SyscallHooks::onFsync(failOnDataFile(EIO));
            result = AppendToDataFile();
        } else {
            FileSizeLimit limit(rlim_t(records.size()) + 16384);
            QVERIFY(limit.active());
            result = AppendToDataFile();
        }
    }
    QVERIFY(!result.ok);
    QVERIFY2(!result.reason.contains("unchanged"), qPrintable(result.reason));
    QVERIFY2(result.reason.contains("may now hold this entry"), qPrintable(result.reason));
    QVERIFY2(result.reason.contains(errorText(EIO)), qPrintable(result.reason));
    const QByteArray left = readBytes(DataFileName());
    QCOMPARE(left, whole ? records + record : records + record.left(16384));

    const QByteArray other = recordBytes({"Other"});
    CurrentEntry = sameAgain ? entry : entryOf({"Other"});
    QB_VERIFY_STORE(AppendToDataFile());
    if (sameAgain) {
        QCOMPARE(readBytes(DataFileName()), records + record);
        QVERIFY(!QFileInfo::exists(DamageFileName()));
    } else if (whole) {
        // As the message said, the first one is in the book.
        QCOMPARE(readBytes(DataFileName()), records + record + other);
    } else {
        // What was left of it is damaged bytes, moved aside as always.
        QCOMPARE(readBytes(DataFileName()), records + other);
        QCOMPARE(readBytes(DamageFileName()), record.left(16384));
    }
}

void TestStoreFaults::tempFileMode_data()
{
    QTest::addColumn<int>("mode"); // the data file's
    QTest::addColumn<int>("mask"); // the umask
    QTest::newRow("private book, no umask") << 0600 << 0;
    QTest::newRow("group book, usual umask") << 0640 << 022;
    QTest::newRow("shared book, strict umask") << 0664 << 077;
}

void TestStoreFaults::tempFileMode()
{
    // The temporary file and the damage file hold the book's bytes: neither
    // is at any moment open to anyone the book is not, and the new book has
    // the old one's mode whatever the umask.
    QFETCH(int, mode);
    QFETCH(int, mask);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3) + QByteArray("\x05", 1));
    const QByteArray fileName = QFile::encodeName(DataFileName());
    QCOMPARE(chmod(fileName.constData(), mode_t(mode)), 0);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    QList<std::pair<QString, mode_t>> made;
    StoreResult result;
    {
        SyscallHooks::Scope hooks;
        SyscallHooks::onCreate([&](const QString& path, mode_t m) { made.append({path, m}); });
        const mode_t oldMask = umask(mode_t(mask));
        result = RemoveEntry(1);
        umask(oldMask);
    }
    QB_VERIFY_STORE(result);
    QStringList names;
    for (const auto& [path, m] : made) {
        names << path;
        QVERIFY2((m & ~mode_t(mode)) == 0,
                 qPrintable(QStringLiteral("%1 made with mode %2").arg(path).arg(m, 0, 8)));
    }
    names.removeDuplicates();
    names.sort();
    // The new book is made without a name, in its folder.
    QCOMPARE(names, (QStringList{dir.path(), DamageFileName()}));
    struct stat st;
    QCOMPARE(stat(fileName.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(mode));
    QCOMPARE(stat(QFile::encodeName(DamageFileName()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777 & ~mode_t(mode), mode_t(0));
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
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, 2500);
    const qsizetype start = EntryIndex[row].Offset - 1;
    const QByteArray after = book.left(start) + book.mid(EntryIndex[row + 1].Offset - 1);

    // The child inherits the index, so it starts right at the removal.
    const auto startRemoval = [&] {
        writeBytes(DataFileName(), book);
        LoadIndex(SortByLastName);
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
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QB_VERIFY_STORE(RemoveEntry(row));
    QCOMPARE(readBytes(DataFileName()), after);
    QVERIFY(!QFileInfo::exists(TempFileName()));
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
