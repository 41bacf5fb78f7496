#include "faultplan.h"
#include "fileaccess.h"
#include "testdir.h"

#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Adding to a text file that only grows (the print file): every operation
// failed in turn leaves the file exactly as it was, and a name that is no
// plain file is refused at once.
class TestFileAccess : public QObject
{
    Q_OBJECT
private slots:
    void appends_data();
    void appends();
    void linkToNewFile();
    void everyOperationFails_data();
    void everyOperationFails();
    void noPlainFile();
};

void TestFileAccess::appends_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("toDisk");
    QTest::newRow("new file, flushed") << false << true;
    QTest::newRow("new file") << false << false;
    QTest::newRow("more, flushed") << true << true;
    QTest::newRow("more") << true << false;
}

void TestFileAccess::appends()
{
    QFETCH(bool, exists);
    QFETCH(bool, toDisk);
    TestDir dir;
    const QString name = dir.file(QStringLiteral("quintprn.txt"));
    if (exists)
        writeBytes(name, "before\r\n");
    QString error;
    QVERIFY2(FileAccess::appendToFile(name, "line one\r\n", &error, toDisk), qPrintable(error));
    QVERIFY2(FileAccess::appendToFile(name, "line two\r\n", &error, toDisk), qPrintable(error));
    QCOMPARE(readBytes(name), QByteArray(exists ? "before\r\n" : "") + "line one\r\nline two\r\n");
}

void TestFileAccess::linkToNewFile()
{
    // A link put at the name whose file is not made yet: the file is made
    // where the link points, and the link stays.
    TestDir dir;
    const QString name = dir.file(QStringLiteral("quintprn.txt"));
    const QString target = dir.file(QStringLiteral("elsewhere.txt"));
    QVERIFY(QFile::link(target, name));
    QString error;
    QVERIFY2(FileAccess::appendToFile(name, "line\r\n", &error, false), qPrintable(error));
    QCOMPARE(readBytes(target), QByteArray("line\r\n"));
    QVERIFY(QFileInfo(name).isSymLink());
}

void TestFileAccess::everyOperationFails_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("toDisk");
    QTest::addColumn<int>("mode");
    for (int mode : {int(FaultPlan::Mode::Once), int(FaultPlan::Mode::FromThenOn)}) {
        const QString m = FaultPlan::modeName(FaultPlan::Mode(mode));
        QTest::addRow("new file, flushed, %s", qPrintable(m)) << false << true << mode;
        QTest::addRow("file there, flushed, %s", qPrintable(m)) << true << true << mode;
        QTest::addRow("file there, %s", qPrintable(m)) << true << false << mode;
    }
}

void TestFileAccess::everyOperationFails()
{
    QFETCH(bool, exists);
    QFETCH(bool, toDisk);
    QFETCH(int, mode);
    const QByteArray before = "header\r\n";
    const QByteArray line = QByteArray(200, 'x') + "\r\n";
    int n = 1;
    for (;; ++n) {
        QVERIFY2(n < 20, "never went through");
        TestDir dir;
        const QString name = dir.file(QStringLiteral("quintprn.txt"));
        if (exists)
            writeBytes(name, before);
        QString error;
        bool ok;
        int failures;
        QString ops;
        {
            FaultPlan plan(n, FaultPlan::Mode(mode));
            ok = FileAccess::appendToFile(name, line, &error, toDisk);
            failures = plan.failures();
            ops = plan.describe();
        }
        const QString where = QStringLiteral("operation %1:\n%2\n%3").arg(n).arg(ops, error);
        if (ok) {
            QCOMPARE(readBytes(name), (exists ? before : QByteArray()) + line);
            // Only the flush of a new file's folder may fail unseen: the
            // text itself is on the disk.
            if (failures > 0)
                QVERIFY2(ops.contains(QStringLiteral("directory sync")) &&
                             ops.count(QStringLiteral("(failed)")) == 1 &&
                             ops.contains(QStringLiteral("directory sync ") + dir.path() +
                                          QStringLiteral(" (failed)")),
                         qPrintable(where));
            if (failures == 0)
                break;
            continue;
        }
        QVERIFY2(!error.isEmpty(), qPrintable(where));
        // As it was; only when taking the text out failed too may it be
        // there, whole, or the new file left empty, and the error says so.
        const QByteArray old = exists ? before : QByteArray();
        const bool told = error.contains(QStringLiteral("could not be taken back")) ||
                          error.contains(QStringLiteral("could not be removed"));
        if (!exists && !told)
            QVERIFY2(!QFileInfo::exists(name), qPrintable(where));
        QVERIFY2(readBytes(name) == old || (told && readBytes(name) == old + line),
                 qPrintable(where));
    }
    QVERIFY(n > 1);
}

void TestFileAccess::noPlainFile()
{
    TestDir dir;
    const QString name = dir.file(QStringLiteral("quintprn.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    QString error;
    // No reader: opening it is refused at once (waiting for one would hang
    // the test).
    QVERIFY(!FileAccess::appendToFile(name, "line\r\n", &error));
    QVERIFY2(error.contains(name), qPrintable(error));
    // With a reader it opens, and is refused as no plain file.
    const int reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY(!FileAccess::appendToFile(name, "line\r\n", &error));
    QVERIFY2(error.contains(QStringLiteral("not a plain file")), qPrintable(error));
    char buffer[16];
    QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));
    ::close(reader);
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
