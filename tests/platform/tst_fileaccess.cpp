#include "faultplan.h"
#include "platform/core/fileaccess.h"
#include "testdir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    void noPlainFile_data();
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

void TestFileAccess::noPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("whenOpened"); // put in place as the file is opened
    QTest::addColumn<QString>("what");

    QTest::newRow("named pipe, no reader") << "pipe" << false << "a named pipe";
    QTest::newRow("named pipe, a reader") << "pipe with reader" << false << "a named pipe";
    QTest::newRow("socket") << "socket" << false << "a socket";
    QTest::newRow("folder") << "folder" << false << "a folder";
    QTest::newRow("device, through a link") << "device" << false << "a device";
    // Swapped in after the name was looked at: the open itself and the
    // file it gives are checked too.
    QTest::newRow("named pipe, no reader, swapped in") << "pipe" << true << "a named pipe";
    QTest::newRow("named pipe, a reader, swapped in")
        << "pipe with reader" << true << "a named pipe";
    QTest::newRow("folder, swapped in") << "folder" << true << "a folder";
}

void TestFileAccess::noPlainFile()
{
    // Refused at once, the message naming the file and what it is, and
    // nothing written to it: a pipe must not hold the caller, and a device
    // is not even opened unless it was swapped in.
    QFETCH(QString, kind);
    QFETCH(bool, whenOpened);
    QFETCH(QString, what);

    TestDir dir;
    const QString name = dir.file(QStringLiteral("quintprn.txt"));
    const QByteArray encoded = QFile::encodeName(name);
    int reader = -1;
    int listener = -1;
    const auto makeIt = [&] {
        if (kind.startsWith(QLatin1String("pipe"))) {
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
            if (kind == QLatin1String("pipe with reader")) {
                reader = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK);
                QVERIFY(reader >= 0);
            }
        } else if (kind == QLatin1String("socket")) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(encoded.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        } else if (kind == QLatin1String("folder")) {
            QCOMPARE(::mkdir(encoded.constData(), 0700), 0);
        } else {
            QCOMPARE(::symlink("/dev/null", encoded.constData()), 0);
        }
    };
    if (whenOpened)
        writeBytes(name, "before\r\n");
    else
        makeIt();
    if (QTest::currentTestFailed())
        return;

    QString error;
    bool ok = true;
    int opened = 0;
    FileAccess::setFaultHook([&](FileAccess::Op op, const QString& path) {
        if (op == FileAccess::Op::Open && path == name && ++opened == 1 && whenOpened) {
            QFile::remove(name);
            makeIt();
        }
        return 0;
    });
    ok = FileAccess::appendToFile(name, "line\r\n", &error);
    FileAccess::setFaultHook({});
    QVERIFY(!ok);
    QCOMPARE(error, name + QStringLiteral(" is not a plain file (it is %1)").arg(what));
    QCOMPARE(opened, whenOpened ? 1 : 0);
    if (reader >= 0) {
        char buffer[16];
        QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));
        ::close(reader);
    }
    if (listener >= 0)
        ::close(listener);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(name).isEmpty());
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
