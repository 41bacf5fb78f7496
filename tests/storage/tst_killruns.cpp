#include "entryfixture.h"
#include "faultplan.h"
#include "storage/entrystore.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// A child process adds, changes or deletes an entry as the editor does and is
// killed (SIGKILL) part-way: right before each of its writes, and at random
// moments. Every time, the book found at the next start is whole and either
// the old one or the new one; a change may also have left both versions.
// QB_KILL_RUNS sets the number of random kills per action (default 100).

namespace {

enum class Action { Add, Change, Delete };

QByteArray bigBook()
{
    // About a megabyte, so that each action takes long enough to be hit inside.
    QByteArray book;
    for (int i = 1; i <= 2500; ++i)
        book += recordBytes({"Last" + QByteArray::number(i), "First", "", "", "", "", "", "", "()",
                             "()", "()", "", QByteArray(400 + i % 50, 'c')});
    return book;
}

constexpr qint16 Row = 1200;

const QList<QByteArray> NewFields = {"Changed", "Entry", "", "", "", "", "", "", "(1)2"};

// Runs the action as the editor does and ends the process: 0 when it went through.
[[noreturn]] void act(Action action)
{
    StoreResult r;
    if (action == Action::Add) {
        r = AppendToDataFile();
        if (r)
            r = LoadIndex(SortByLastName);
    } else if (action == Action::Delete) {
        r = RemoveEntry(Row);
    } else {
        BookLock book;
        r = book.result();
        if (r)
            r = CheckDataFile(QStringLiteral("Not changed"));
        if (r)
            r = AppendToDataFile();
        if (r)
            r = LoadIndex(SortByLastName);
        if (r)
            r = RemoveEntry(Row);
    }
    ::_exit(r.ok ? 0 : 1);
}

struct Books
{
    QByteArray old;
    QByteArray fresh;
    QByteArray both; // a change stopped between its append and its removal
};

// What a start finds after a kill.
enum class Found { Old, New, Both, CutShort };

struct Tally
{
    int old = 0, fresh = 0, both = 0, cutShort = 0, tempLeft = 0, runs = 0;
};

} // namespace

class TestKillRuns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killed_data();
    void killed();

private:
    // Writes the old book and loads it, as the program has it before the action.
    void setUp();
    // Checks the book a start after a kill finds; fails the test if it is wrong.
    Found check(Action action, const QString& when);

    Books m_books;
    QList<QByteArray> m_oldRecords;
    QStringList m_summary;
};

void TestKillRuns::initTestCase()
{
    m_books.old = bigBook();
}

void TestKillRuns::setUp()
{
    writeBytes(DataFileName(), m_books.old);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    CurrentEntry = entryOf({"Changed", "Entry", "", "", "", "", "", "", "(1)2"});
}

Found TestKillRuns::check(Action action, const QString& when)
{
    const QByteArray now = readBytes(DataFileName());
    // The next start: the index is built from whatever the file holds.
    const StoreResult loaded = LoadIndex(SortByLastName);
    if (!loaded.ok) {
        QTest::qFail(qPrintable(when + ": " + loaded.reason), __FILE__, __LINE__);
        return Found::Old;
    }
    if (now == m_books.old)
        return Found::Old;
    if (now == m_books.fresh)
        return Found::New;
    if (action == Action::Change && now == m_books.both)
        return Found::Both;
    // An append is one write, and the system may stop a write to a file in
    // the middle for a kill: the start then finds the old records whole and
    // the cut-short one as damaged bytes, kept aside at the next change.
    if (action == Action::Add && now.startsWith(m_books.old) && m_books.fresh.startsWith(now) &&
        DamagedBytes == now.size() - m_books.old.size() && EntryCount == 2500)
        return Found::CutShort;
    QTest::qFail(qPrintable(QStringLiteral("%1: the data file has %2 bytes, neither the old %3 "
                                           "nor the new %4")
                                .arg(when)
                                .arg(now.size())
                                .arg(m_books.old.size())
                                .arg(m_books.fresh.size())),
                 __FILE__, __LINE__);
    return Found::Old;
}

void TestKillRuns::killed_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("add") << int(Action::Add);
    QTest::newRow("change") << int(Action::Change);
    QTest::newRow("delete") << int(Action::Delete);
}

void TestKillRuns::killed()
{
    QFETCH(int, action);
    const Action a = Action(action);
    TestDir dir;
    const QByteArray added = recordBytes(NewFields);
    setUp();
    const qsizetype start = EntryIndex[Row].Offset - 1;
    const qsizetype end = EntryIndex[Row + 1].Offset - 1;
    const QByteArray without = m_books.old.left(start) + m_books.old.mid(end);
    m_books.fresh = a == Action::Add      ? m_books.old + added
                    : a == Action::Change ? without + added
                                          : without;
    m_books.both = m_books.old + added;

    const auto startChild = [&](int killAt) {
        setUp();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (killAt > 0) {
                // Lives until the process dies; nothing is cleaned up.
                new FaultPlan(killAt, FaultPlan::Mode::Kill);
            }
            act(a);
        }
        return pid;
    };
    Tally tally;
    const auto count = [&](Found found) {
        ++tally.runs;
        switch (found) {
        case Found::Old:
            ++tally.old;
            break;
        case Found::New:
            ++tally.fresh;
            break;
        case Found::Both:
            ++tally.both;
            break;
        case Found::CutShort:
            ++tally.cutShort;
            break;
        }
        if (QFileInfo::exists(TempFileName()))
            ++tally.tempLeft;
    };

    // Uncut, to know how long the action takes.
    qint64 longest = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = startChild(0);
        QVERIFY(pid > 0);
        QCOMPARE(Unprivileged::waitForChild(pid), 0);
        longest = std::max(longest, timer.nsecsElapsed() / 1000);
        QCOMPARE(readBytes(DataFileName()), m_books.fresh);
    }

    // Killed right before each write the action makes, until it makes no more.
    int points = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 100, "the action never ended");
        const pid_t pid = startChild(n);
        QVERIFY(pid > 0);
        const int code = Unprivileged::waitForChild(pid);
        if (code == 0)
            break;
        QCOMPARE(code, 128 + SIGKILL);
        ++points;
        count(check(a, QStringLiteral("killed before write %1").arg(n)));
        if (QTest::currentTestFailed())
            return;
    }

    // Killed at random moments over the whole action and a bit beyond.
    const int runs = qEnvironmentVariableIsSet("QB_KILL_RUNS")
                         ? qEnvironmentVariableIntValue("QB_KILL_RUNS")
                         : 100;
    const quint32 seed = qEnvironmentVariableIsSet("QB_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QB_KILL_SEED"))
                             : quint32(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator random{seed};
    for (int i = 0; i < runs; ++i) {
        const qint64 delay = qint64(random.bounded(double(longest) * 1.2));
        const pid_t pid = startChild(0);
        QVERIFY(pid > 0);
        ::usleep(useconds_t(delay));
        ::kill(pid, SIGKILL);
        Unprivileged::waitForChild(pid);
        count(check(a, QStringLiteral("killed after %1 us (seed %2)").arg(delay).arg(seed)));
        if (QTest::currentTestFailed())
            return;
    }

    // A kill leaves nothing that stops the next write.
    setUp();
    if (a == Action::Add)
        QB_VERIFY_STORE(AppendToDataFile());
    else if (a == Action::Delete)
        QB_VERIFY_STORE(RemoveEntry(Row));
    else
        QB_VERIFY_STORE(ChangeEntry(Row));
    QCOMPARE(readBytes(DataFileName()), m_books.fresh);
    QVERIFY(!QFileInfo::exists(TempFileName()));

    m_summary << QStringLiteral("%1: takes %2 us; killed before each of its %3 writes and %4 "
                                "times at random (seed %5): old book %6, new book %7, both "
                                "versions %8, cut-short append %9, temporary file left %10")
                     .arg(QString::fromLatin1(QTest::currentDataTag()))
                     .arg(longest)
                     .arg(points)
                     .arg(runs)
                     .arg(seed)
                     .arg(tally.old)
                     .arg(tally.fresh)
                     .arg(tally.both)
                     .arg(tally.cutShort)
                     .arg(tally.tempLeft);
    // Kills landed both before and after the point where the book changed.
    QVERIFY(tally.old > 0);
    QVERIFY(tally.fresh + tally.both > 0);
}

void TestKillRuns::cleanupTestCase()
{
    for (const QString& line : m_summary)
        qInfo("%s", qPrintable(line));
}

QTEST_GUILESS_MAIN(TestKillRuns)
#include "tst_killruns.moc"
