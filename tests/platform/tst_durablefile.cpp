#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "testdir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// Replacing a file whole through a temporary file beside it: what is found at
// the temporary name does not block the write for ever.
class TestDurableFile : public QObject
{
    Q_OBJECT
private slots:
    void folderAtTemporaryName_data();
    void folderAtTemporaryName();
};

void TestDurableFile::folderAtTemporaryName_data()
{
    QTest::addColumn<bool>("holdsFile");
    QTest::addColumn<bool>("inBlocks"); // the content written by a writer, not given whole
    for (const bool inBlocks : {false, true}) {
        const char* how = inBlocks ? "written in blocks" : "given whole";
        QTest::addRow("empty folder, %s", how) << false << inBlocks;
        QTest::addRow("folder holding a file, %s", how) << true << inBlocks;
    }
}

void TestDurableFile::folderAtTemporaryName()
{
    // An empty folder at the temporary name (made by mistake) is removed and
    // the file replaced; one that holds a file is someone's: it stays, and
    // the message names it as what is in the way.
    QFETCH(bool, holdsFile);
    QFETCH(bool, inBlocks);
    TestDir dir;
    const QString target = dir.file(QStringLiteral("quintabl.dat"));
    const QString temp = dir.file(QStringLiteral("quintabl.tmp"));
    writeBytes(target, "old");
    QVERIFY(QDir().mkdir(temp));
    if (holdsFile)
        writeBytes(temp + QStringLiteral("/kept"), "kept");

    QString error;
    DurableFile::ReplaceOptions options;
    const QByteArray data = "new content";
    const bool replaced = inBlocks ? DurableFile::replaceWith(
                                         target, temp,
                                         [&](int fd, QString*) {
                                             return FileAccess::writeAt(fd, data.left(4), 0) &&
                                                    FileAccess::writeAt(fd, data.mid(4), 4);
                                         },
                                         &error, options)
                                   : DurableFile::replaceWith(target, temp, data, &error, options);
    if (holdsFile) {
        QVERIFY(!replaced);
        QVERIFY2(error.contains(temp), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("a folder of that name is in the way")),
                 qPrintable(error));
        QCOMPARE(readBytes(target), QByteArray("old"));
        QCOMPARE(readBytes(temp + QStringLiteral("/kept")), QByteArray("kept"));
    } else {
        QVERIFY2(replaced, qPrintable(error));
        QCOMPARE(readBytes(target), data);
        QVERIFY(!QFileInfo::exists(temp));
    }
}

QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
