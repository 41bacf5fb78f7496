#include "entryfixture.h"
#include "storage/bulkappend.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Two copies of the program on one phone book (two program folders sharing a
// data prefix): the other copy is a child process with a store of its own.

using Unprivileged::waitForChild;

namespace {

// How the other copy, or another program, changed the book.
enum class Change { Added, Deleted, Replaced, Touched };

// The child's exit codes.
enum ChildCode { Done = 0, Failed = 1, BookChanged = 2, NotFound = 3 };

int codeOf(const StoreResult& r)
{
    return r.ok ? Done : r.bookChanged ? BookChanged : Failed;
}

// Makes the change in a child process with its own load of the book.
void changeElsewhere(Change change)
{
    if (change == Change::Touched) {
        // Same size, same file: only its time of change moves on.
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(DataFileName()).constData(), times, 0), 0);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        StoreResult r = LoadIndex(SortByLastName);
        if (r && change == Change::Added) {
            CurrentEntry = entryOf({"Other", "Copy"});
            r = AppendToDataFile();
        } else if (r && change == Change::Deleted) {
            r = RemoveEntry(1);
        } else if (r) {
            // The same bytes in a new file: only the inode tells.
            QByteArray data;
            r = ReadDataFile(&data);
            const QString tmp = DataFileName() + QStringLiteral(".new");
            QFile f(tmp);
            if (r && (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()))
                r = StoreResult::failure(QStringLiteral("cannot write"));
            f.close();
            if (r && ::rename(QFile::encodeName(tmp).constData(),
                              QFile::encodeName(DataFileName()).constData()) != 0)
                r = StoreResult::failure(QStringLiteral("cannot rename"));
        }
        ::_exit(codeOf(r));
    }
    QVERIFY(pid > 0);
    QCOMPARE(waitForChild(pid), int(Done));
}

// The row of the entry whose last name is `name`, or 0.
qint16 rowOf(const QString& name)
{
    for (int row = 1; row <= EntryCount; ++row)
        if (EntryIndex[row].LastName == name)
            return qint16(row);
    return 0;
}

QStringList lastNames()
{
    QStringList names;
    for (int row = 1; row <= EntryCount; ++row)
        names << EntryIndex[row].LastName;
    return names;
}

} // namespace

class TestSharedBook : public QObject
{
    Q_OBJECT
private slots:
    void changedElsewhere_data();
    void changedElsewhere();
    void readsCheckTheBook_data();
    void readsCheckTheBook();
    void ownAppendsAreKnown();
    void loadByAnotherOrder_data();
    void loadByAnotherOrder();
    void writerWaitsForTheLock_data();
    void writerWaitsForTheLock();
    void readersShareTheBook();
    void twoCopiesAtOnce();
    void writerInsideReaderIsRefused_data();
    void writerInsideReaderIsRefused();
};

void TestSharedBook::changedElsewhere_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("attempt"); // what this copy does next
    const std::pair<Change, const char*> changes[] = {{Change::Added, "an entry added"},
                                                      {Change::Deleted, "an entry deleted"},
                                                      {Change::Replaced, "replaced by a copy"},
                                                      {Change::Touched, "only touched"}};
    for (const auto& [change, name] : changes)
        for (const char* attempt : {"delete", "change", "check"})
            QTest::addRow("%s, then %s", name, attempt) << int(change) << QString(attempt);
}

void TestSharedBook::changedElsewhere()
{
    // Row numbers come from the index as it was loaded; used on a book that
    // has changed since, they could name another entry. Nothing is written:
    // the index is read again and the caller is told.
    QFETCH(int, change);
    QFETCH(QString, attempt);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(5));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    changeElsewhere(Change(change));
    const QByteArray left = readBytes(DataFileName());

    CurrentEntry = entryOf({"Mine"});
    const StoreResult r = attempt == "delete"   ? RemoveEntry(3)
                          : attempt == "change" ? ChangeEntry(3)
                                                : CheckDataFile(QStringLiteral("Nothing done"));
    QVERIFY(!r.ok);
    QVERIFY(r.bookChanged);
    QVERIFY2(r.reason.contains(QStringLiteral("changed elsewhere")), qPrintable(r.reason));
    QVERIFY2(r.reason.contains(QStringLiteral("The list now shows the phone book as it is")),
             qPrintable(r.reason));
    QCOMPARE(readBytes(DataFileName()), left);
    QVERIFY(!QFileInfo::exists(TempFileName()));

    // The index is the book as it is now, and may be used.
    QStringList expected{"Last1", "Last2", "Last3", "Last4", "Last5"};
    if (Change(change) == Change::Added)
        expected << "Other";
    if (Change(change) == Change::Deleted)
        expected.removeFirst();
    QCOMPARE(lastNames(), expected);
    QB_VERIFY_STORE(CheckDataFile(QStringLiteral("Nothing done")));
    QB_VERIFY_STORE(RemoveEntry(rowOf("Last3")));
    expected.removeOne("Last3");
    QCOMPARE(lastNames(), expected);
}

void TestSharedBook::readsCheckTheBook_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("reader");
    const std::pair<Change, const char*> changes[] = {{Change::Added, "an entry added"},
                                                      {Change::Deleted, "an entry deleted"},
                                                      {Change::Replaced, "replaced by a copy"},
                                                      {Change::Touched, "only touched"}};
    for (const auto& [change, name] : changes)
        for (const char* reader : {"card", "search", "check"})
            QTest::addRow("%s, then the %s", name, reader) << int(change) << QString(reader);
}

void TestSharedBook::readsCheckTheBook()
{
    // Reading by an offset of an index loaded before the other copy changed
    // the book would show another entry (after a deletion, the next one) or
    // call a sound file damaged: every reader checks first, and nothing is
    // read; the index is read again and the reader is told so.
    QFETCH(int, change);
    QFETCH(QString, reader);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(5));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    changeElsewhere(Change(change));
    CurrentEntry = entryOf({"Untouched"});
    std::fill(std::begin(FoundFlags), std::end(FoundFlags), qint16(0));
    std::fill(std::begin(FindOptions), std::end(FindOptions), qint16(0));
    FindOptions[1] = 1; // the last name
    const StoreResult r = reader == "card"     ? ReadEntryAt(EntryIndex[3].Offset)
                          : reader == "search" ? SearchEntries(QStringLiteral("Last"))
                                               : CheckBookUnchanged();
    QVERIFY(!r.ok);
    QVERIFY(r.bookChanged);
    QCOMPARE(r.reason, BookReadAgain);
    QCOMPARE(fieldsOf(CurrentEntry), fieldsOf(entryOf({"Untouched"})));
    QVERIFY(std::none_of(std::begin(FoundFlags), std::end(FoundFlags), [](qint16 f) { return f; }));

    // The index is the book as it is now, and reads by it go through.
    QStringList expected{"Last1", "Last2", "Last3", "Last4", "Last5"};
    if (Change(change) == Change::Added)
        expected << "Other";
    if (Change(change) == Change::Deleted)
        expected.removeFirst();
    QCOMPARE(lastNames(), expected);
    QB_VERIFY_STORE(ReadEntryAt(EntryIndex[rowOf("Last3")].Offset));
    QCOMPARE(CurrentEntry.LastName, QStringLiteral("Last3"));
    QB_VERIFY_STORE(SearchEntries(QStringLiteral("Last")));
    QCOMPARE(FoundFlags[rowOf("Last3")], qint16(-1));
    QB_VERIFY_STORE(CheckBookUnchanged());
}

void TestSharedBook::ownAppendsAreKnown()
{
    // What this copy wrote itself is no change from elsewhere, even when an
    // append failed and was cut back, or when the index was not read again.
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    CurrentEntry = entryOf({"Mine"});
    QB_VERIFY_STORE(AppendToDataFile());
    QB_VERIFY_STORE(CheckDataFile(QStringLiteral("Nothing done")));
    QB_VERIFY_STORE(RemoveEntry(1));
    QCOMPARE(lastNames(), (QStringList{"Last2", "Last3", "Mine"}));
}

namespace {

// Each row of the index, whole.
QStringList indexRows()
{
    QStringList rows;
    for (int row = 1; row <= EntryCount; ++row) {
        const IndexRow& r = EntryIndex[row];
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(r.Offset)
                    .arg(r.LastName, r.FirstName, r.Tel1, r.SortKey);
    }
    return rows;
}

struct timespec changeTimeOf(const QString& name)
{
    struct stat st = {};
    ::stat(QFile::encodeName(name).constData(), &st);
    return st.st_ctim;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

void TestSharedBook::loadByAnotherOrder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("sortkey");
    for (const char* change : {"nothing", "an own append", "an entry added", "an entry deleted",
                               "replaced by a copy", "only touched", "written over in place"}) {
        // The first name is in the rows already; the zip code is read from the file.
        QTest::addRow("%s, then by first name", change) << QString(change) << 1;
        QTest::addRow("%s, then by zip code", change) << QString(change) << 4;
    }
}

void TestSharedBook::loadByAnotherOrder()
{
    // A load by another sort order from a file unchanged since the last
    // load keeps the rows and takes only the new sort texts. Whatever changed
    // the file in between, the index must be the book as it is: the same as
    // the file read whole.
    QFETCH(QString, change);
    QFETCH(int, sortkey);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(5));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    QString expectedName = QStringLiteral("Last3");
    if (change == "an own append") {
        CurrentEntry = entryOf({"Mine", "Me"});
        QB_VERIFY_STORE(AppendToDataFile());
        expectedName = QStringLiteral("Mine");
    } else if (change == "written over in place") {
        // Bytes of the same length written into the file, and its time of
        // modification put back, as a careless tool might: only the time of
        // change tells. The clock that stamps files moves in ticks, so wait
        // for the next tick first, or the change time could be the old one.
        const QString name = DataFileName();
        const struct timespec loaded = changeTimeOf(name);
        const QString probe = name + QStringLiteral(".probe");
        writeBytes(probe, "x");
        QTRY_VERIFY_WITH_TIMEOUT(
            (::utimensat(AT_FDCWD, QFile::encodeName(probe).constData(), nullptr, 0) == 0 &&
             !sameTime(changeTimeOf(probe), loaded)),
            5000);
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &before), 0);
        const QByteArray record = numberedRecord(3);
        QByteArray changed = record;
        changed.replace("Last3", "Lost3");
        changed.replace(changed.indexOf("03"), 2, "93");
        const qint64 at = readBytes(name).indexOf(record);
        QVERIFY(at > 0);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, changed.constData(), size_t(changed.size()), at),
                 ssize_t(changed.size()));
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
        expectedName = QStringLiteral("Lost3");
    } else if (change != "nothing") {
        const Change c = change == "an entry added"     ? Change::Added
                         : change == "an entry deleted" ? Change::Deleted
                         : change == "replaced by a copy" ? Change::Replaced
                                                          : Change::Touched;
        changeElsewhere(c);
        if (c == Change::Added)
            expectedName = QStringLiteral("Other");
    }

    QB_VERIFY_STORE(LoadIndex(qint16(sortkey)));
    const QStringList rows = indexRows();
    const qint32 next = NextOffset;
    QVERIFY2(rowOf(expectedName) > 0, qPrintable(rows.join(u'\n')));
    QCOMPARE(EntryIndex[1].SortKey, sortkey == 1 ? EntryIndex[1].FirstName : QStringLiteral("0%1")
                                                                          .arg(EntryIndex[1].LastName.mid(4)));

    // The same file read whole: a time of its own, so nothing is taken from the last load.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1100000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(DataFileName()).constData(), times, 0), 0);
    QB_VERIFY_STORE(LoadIndex(qint16(sortkey)));
    QCOMPARE(rows, indexRows());
    QCOMPARE(next, NextOffset);
}

void TestSharedBook::writerWaitsForTheLock_data()
{
    QTest::addColumn<QString>("other"); // what the waiting copy does
    QTest::newRow("an append") << "append";
    QTest::newRow("a removal from its old index") << "remove";
}

void TestSharedBook::writerWaitsForTheLock()
{
    // While this copy writes, the other one waits; this copy's write replaces
    // the file, and the other one then writes into the new file, not into
    // the old one that has lost its name.
    QFETCH(QString, other);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(4));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    int fds[2], loaded[2];
    QCOMPARE(::pipe(fds), 0);
    QCOMPARE(::pipe(loaded), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        StoreResult r = LoadIndex(SortByLastName);
        if (::write(loaded[1], "l", 1) != 1)
            ::_exit(Failed);
        char go;
        if (::read(fds[0], &go, 1) != 1)
            ::_exit(Failed);
        if (r && other == "append") {
            CurrentEntry = entryOf({"Other"});
            r = AppendToDataFile();
        } else if (r) {
            r = RemoveEntry(1);
        }
        ::_exit(codeOf(r));
    }
    QVERIFY(pid > 0);
    ::close(fds[0]);
    char done;
    QCOMPARE(::read(loaded[0], &done, 1), ssize_t(1));
    ::close(loaded[0]);
    ::close(loaded[1]);
    {
        BookLock lock;
        QB_VERIFY_STORE(lock.result());
        // The other copy has its index; now it tries to write, and waits.
        QTest::qWait(50);
        QCOMPARE(::write(fds[1], "g", 1), 1);
        QTest::qWait(300);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, WNOHANG), 0);
        QB_VERIFY_STORE(RemoveEntry(2));
        QCOMPARE(readBytes(DataFileName()),
                 numberedRecord(1) + numberedRecord(3) + numberedRecord(4));
    }
    ::close(fds[1]);
    const int code = waitForChild(pid);
    if (other == "append") {
        QCOMPARE(code, int(Done));
        QCOMPARE(readBytes(DataFileName()), numberedRecord(1) + numberedRecord(3) +
                                                numberedRecord(4) + recordBytes({"Other"}));
    } else {
        // Its row 1 would still have been right, but its index is of a book
        // that is gone: it removes nothing.
        QCOMPARE(code, int(BookChanged));
        QCOMPARE(readBytes(DataFileName()),
                 numberedRecord(1) + numberedRecord(3) + numberedRecord(4));
    }
}

void TestSharedBook::readersShareTheBook()
{
    // While the other copy reads the book (loading its index, printing), this
    // one shows an entry without waiting for it; only a write waits.
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    int held[2], release[2];
    QCOMPARE(::pipe(held), 0);
    QCOMPARE(::pipe(release), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        BookLock reading(BookLock::Shared);
        if (!reading.result() || ::write(held[1], "h", 1) != 1)
            ::_exit(Failed);
        char go;
        ::_exit(::read(release[0], &go, 1) == 1 ? Done : Failed);
    }
    QVERIFY(pid > 0);
    char h;
    QCOMPARE(::read(held[0], &h, 1), ssize_t(1));
    const StoreResult read = ReadEntryAt(EntryIndex[2].Offset);
    int status = 0;
    const bool stillReading = ::waitpid(pid, &status, WNOHANG) == 0;
    QCOMPARE(::write(release[1], "g", 1), 1);
    QCOMPARE(waitForChild(pid), int(Done));
    for (int fd : {held[0], held[1], release[0], release[1]})
        ::close(fd);
    QB_VERIFY_STORE(read);
    QVERIFY(stillReading);
    QCOMPARE(CurrentEntry.LastName, QStringLiteral("Last2"));
}

void TestSharedBook::twoCopiesAtOnce()
{
    // Two copies add and delete their own entries at the same time, each
    // reading the book again whenever the other changed it. At the end the
    // book holds exactly what both meant it to: no write of one undid one of
    // the other's.
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(20));
    constexpr int Adds = 40;
    const auto copy = [&](const QString& prefix) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        if (!LoadIndex(SortByLastName))
            ::_exit(Failed);
        for (int i = 1; i <= Adds; ++i) {
            CurrentEntry = entryOf({prefix + QString::number(i)});
            if (!AppendToDataFile() || !LoadIndex(SortByLastName))
                ::_exit(Failed);
            // After every second one, its oldest own entry goes again.
            if (i % 2 != 0)
                continue;
            for (int tries = 0;; ++tries) {
                if (tries > 200)
                    ::_exit(Failed);
                const qint16 row = rowOf(prefix + QString::number(i / 2));
                if (row == 0)
                    ::_exit(NotFound);
                const StoreResult r = RemoveEntry(row);
                if (r)
                    break;
                if (!r.bookChanged)
                    ::_exit(Failed);
            }
        }
        ::_exit(Done);
    };
    const pid_t a = copy(QStringLiteral("A"));
    const pid_t b = copy(QStringLiteral("B"));
    QVERIFY(a > 0 && b > 0);
    QCOMPARE(waitForChild(a), int(Done));
    QCOMPARE(waitForChild(b), int(Done));

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(DamagedBytes, 0);
    QStringList expected;
    for (int i = 1; i <= 20; ++i)
        expected << QStringLiteral("Last%1").arg(i);
    for (const char* prefix : {"A", "B"})
        for (int i = Adds / 2 + 1; i <= Adds; ++i)
            expected << QString::fromLatin1(prefix) + QString::number(i);
    QStringList names = lastNames();
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);
}

QTEST_GUILESS_MAIN(TestSharedBook)
void TestSharedBook::writerInsideReaderIsRefused_data()
{
    QTest::addColumn<QString>("writer");
    for (const char* writer : {"exclusive lock", "append", "remove", "change", "bulk append"})
        QTest::newRow(writer) << QString::fromLatin1(writer);
}

void TestSharedBook::writerInsideReaderIsRefused()
{
    // A writer asked for while this copy holds the book only for reading is a
    // fault of the program: refused, with a reason that says so, in every build.
    QFETCH(QString, writer);
    TestDir dir;
    const QByteArray book = numberedBook(3);
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    {
        BookLock reading(BookLock::Shared);
        QB_VERIFY_STORE(reading.result());
        CurrentEntry = entryOf({"Inside"});
        StoreResult r;
        int innerHandle = -1;
        if (writer == "exclusive lock") {
            BookLock inner(BookLock::Exclusive);
            r = inner.result();
            innerHandle = inner.writable() ? -2 : inner.handle();
        } else if (writer == "append") {
            r = AppendToDataFile();
        } else if (writer == "remove") {
            r = RemoveEntry(1);
        } else if (writer == "change") {
            r = ChangeEntry(1);
        } else {
            r = AppendEntries({entryOf({"Inside"})});
        }
        QVERIFY2(!r.ok, "a writer was let in under a shared lock");
        QVERIFY2(r.reason.contains(QLatin1String("a fault of the program")), qPrintable(r.reason));
        QVERIFY(!r.bookChanged);
        QCOMPARE(innerHandle, -1); // the refused lock gives no file to write to
        QB_VERIFY_STORE(reading.result());
        QCOMPARE(readBytes(DataFileName()), book);
    }
    // Once the reader is gone, a writer gets the book as usual.
    CurrentEntry = entryOf({"After"});
    QB_VERIFY_STORE(AppendToDataFile());
    QCOMPARE(readBytes(DataFileName()), book + recordBytes({"After"}));
}

#include "tst_sharedbook.moc"
