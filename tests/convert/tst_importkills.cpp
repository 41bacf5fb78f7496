#include "convert/convert.h"
#include "entryfixture.h"
#include "faultplan.h"
#include "platform/core/fileaccess.h"
#include "storage/entrystore.h"
#include "testdir.h"
#include "unprivileged.h"
#include "waitforbyte.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <unistd.h>

// A child process imports 3000 contacts into a book and is killed (SIGKILL)
// part-way: right before each of its file operations, and at random moments
// from the time it opens the book to a bit past its end. Every time, the
// book is byte for byte the old one or the whole new one.
// QB_KILL_RUNS sets the number of random kills (default 100), QB_KILL_SEED the seed.

namespace {

constexpr int Contacts = 3000;

QByteArray cards()
{
    QByteArray text;
    for (int i = 1; i <= Contacts; ++i)
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Imported" + QByteArray::number(i) +
                ";Contact;;;\r\nTEL;TYPE=HOME:555 " + QByteArray::number(i) +
                "\r\nNOTE:" + QByteArray(40 + i % 90, 'n') + "\r\nEND:VCARD\r\n";
    return text;
}

// The child: imports the file and ends with its exit status. With `toldFd`
// it writes one byte there at its first file operation (opening the book).
[[noreturn]] void importAndExit(const QString& file, int killBefore, int toldFd)
{
    if (killBefore > 0)
        new FaultPlan(killBefore, FaultPlan::Mode::Kill); // lives until the process dies
    if (toldFd >= 0)
        FileAccess::setFaultHook([toldFd](FileAccess::Op, const QString&) {
            static bool told = false;
            if (!told && ::write(toldFd, "o", 1) == 1)
                told = true;
            return 0;
        });
    QString said;
    QTextStream out(&said);
    QTextStream err(&said);
    ::_exit(ImportContacts(file, false, out, err));
}

} // namespace

class TestImportKills : public QObject
{
    Q_OBJECT
private slots:
    void killed();

private:
    enum class Found { Old, New };
    // Fails the test when the book is neither; `when` says which kill it was.
    Found check(const QString& when);

    QByteArray m_old;
    QByteArray m_new;
    int m_temp = 0;
};

TestImportKills::Found TestImportKills::check(const QString& when)
{
    const QByteArray now = readBytes(DataFileName());
    if (QFileInfo::exists(TempFileName()))
        ++m_temp;
    if (now == m_old)
        return Found::Old;
    if (now == m_new)
        return Found::New;
    const StoreResult loaded = LoadIndex(SortByLastName);
    QTest::qFail(qPrintable(QStringLiteral("%1: the book has %2 bytes (%3 entries, %4 bytes "
                                           "damaged: %5), neither the old %6 nor the new %7")
                                .arg(when)
                                .arg(now.size())
                                .arg(EntryCount)
                                .arg(DamagedBytes)
                                .arg(loaded.reason)
                                .arg(m_old.size())
                                .arg(m_new.size())),
                 __FILE__, __LINE__);
    return Found::Old;
}

void TestImportKills::killed()
{
    TestDir dir;
    const QString input = dir.file("contacts.vcf");
    writeBytes(input, cards());
    m_old = numberedBook(40);

    // Uncut, to know the new book and how long the write takes.
    qint64 longest = 0;
    for (int i = 0; i < 3; ++i) {
        writeBytes(DataFileName(), m_old);
        int told[2];
        QVERIFY(::pipe(told) == 0);
        const pid_t pid = ::fork();
        if (pid == 0)
            importAndExit(input, 0, told[1]);
        ::close(told[1]);
        QVERIFY(waitForByte(told[0], 30000));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(Unprivileged::waitForChild(pid), 0);
        longest = std::max(longest, timer.nsecsElapsed() / 1000);
        ::close(told[0]);
        const QByteArray now = readBytes(DataFileName());
        if (i > 0)
            QCOMPARE(now, m_new);
        m_new = now;
    }
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(int(EntryCount), 40 + Contacts);
    QVERIFY(m_new.startsWith(m_old));

    int old = 0, fresh = 0, points = 0;
    const auto count = [&](Found found) { ++(found == Found::Old ? old : fresh); };

    // Killed right before each file operation, until it makes no more.
    for (int n = 1;; ++n) {
        QVERIFY2(n < 100, "the import never ended");
        writeBytes(DataFileName(), m_old);
        const pid_t pid = ::fork();
        if (pid == 0)
            importAndExit(input, n, -1);
        const int code = Unprivileged::waitForChild(pid);
        if (code == 0)
            break;
        QCOMPARE(code, 128 + SIGKILL);
        ++points;
        count(check(QStringLiteral("killed before file operation %1").arg(n)));
        if (QTest::currentTestFailed())
            return;
    }

    // Killed at random moments from the opening of the book on.
    const int runs = qEnvironmentVariableIsSet("QB_KILL_RUNS")
                         ? qEnvironmentVariableIntValue("QB_KILL_RUNS")
                         : 100;
    const quint32 seed = qEnvironmentVariableIsSet("QB_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QB_KILL_SEED"))
                             : quint32(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator random{seed};
    for (int i = 0; i < runs; ++i) {
        writeBytes(DataFileName(), m_old);
        int told[2];
        QVERIFY(::pipe(told) == 0);
        const pid_t pid = ::fork();
        if (pid == 0)
            importAndExit(input, 0, told[1]);
        ::close(told[1]);
        const bool opened = waitForByte(told[0], 30000);
        ::close(told[0]);
        const qint64 delay = qint64(random.bounded(double(longest) * 1.2));
        if (opened)
            ::usleep(useconds_t(delay));
        ::kill(pid, SIGKILL);
        Unprivileged::waitForChild(pid);
        QVERIFY2(opened, "the import never opened the book");
        count(check(QStringLiteral("killed %1 us after it opened the book (seed %2)")
                        .arg(delay)
                        .arg(seed)));
        if (QTest::currentTestFailed())
            return;
    }

    // A kill leaves nothing that stops the next import.
    writeBytes(DataFileName(), m_old);
    QString said;
    QTextStream out(&said);
    QCOMPARE(ImportContacts(input, false, out, out), 0);
    QCOMPARE(readBytes(DataFileName()), m_new);
    QVERIFY(!QFileInfo::exists(TempFileName()));

    qInfo("the write takes %lld us; killed before each of its %d file operations and %d times "
          "at random (seed %u): old book %d, new book %d, temporary file left %d",
          longest, points, runs, seed, old, fresh, m_temp);
    // Kills landed both before and after the new book took the old one's place.
    QVERIFY(old > 0);
    QVERIFY(fresh > 0);
}

QTEST_GUILESS_MAIN(TestImportKills)
#include "tst_importkills.moc"
