// The copy dialog against a real X server: another client reads back what
// was placed on the clipboard. Run by on_xvfb.sh, which starts the server.
#include "copyfixture.h"

#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The first name in cp1252, as the data file holds it.
QByteArray book()
{
    return recordBytes({"Lee", "Zo\xeb", "Q", "12 Main Street", "", "Boston", "MA", "02101",
                        "(617)555-0101", "()", "()", "zoe@example.com",
                        "Met at the fair\r\n\tLikes tea"});
}

// The clipboard's text as xclip reads it. This process owns the clipboard,
// so its event loop must run while xclip asks.
QByteArray readClipboard()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    QSignalSpy finished(&xclip, &QProcess::finished);
    if (!xclip.waitForStarted(5000) || !finished.wait(10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return "(xclip gave no answer)";
    }
    return xclip.readAllStandardOutput();
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") == "xcb", "run this test through on_xvfb.sh");
    }
    void cleanup() { cleanupModals(); }

    void copyIsReadBack_data();
    void copyIsReadBack();
    void cancelLeavesOtherOwner();
};

void TestClipboard::copyIsReadBack_data()
{
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<QByteArray>("bytes"); // UTF-8

    QTest::newRow("letterhead, start-up choices")
        << QList<int>{} << false
        << QByteArray("Zo\xc3\xab Q Lee\r\n12 Main Street\r\n\r\nBoston MA 02101\r\n(617)555-0101");
    QTest::newRow("spreadsheet with comments")
        << QList<int>{7, 8} << true
        << QByteArray("Zo\xc3\xab\tQ\tLee\r\n12 Main Street\r\n\r\nBoston\tMA\t02101\r\n"
                      "(617)555-0101\r\nzoe@example.com\r\nMet at the fair\r\n\tLikes tea");
}

void TestClipboard::copyIsReadBack()
{
    QFETCH(QList<int>, clicked);
    QFETCH(bool, spreadsheet);
    QFETCH(QByteArray, bytes);

    CardFixture c(book(), 11);
    withCopyDialog(c.form(), [&](Form7& d) {
        for (int k : clicked)
            QTest::mouseClick(d.Check1[k], Qt::LeftButton);
        if (spreadsheet)
            QTest::mouseClick(d.Option2, Qt::LeftButton, {}, d.Option2->rect().center());
        QTest::mouseClick(d.Command1, Qt::LeftButton);
    });
    QCOMPARE(readClipboard(), bytes);
}

void TestClipboard::cancelLeavesOtherOwner()
{
    // Another client owns the clipboard; Cancel must not take it over.
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {"-i", "-selection", "clipboard", "-quiet"});
    QVERIFY(owner.waitForStarted(5000));
    owner.write("theirs\tkept\r\n");
    owner.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(readClipboard(), QByteArray("theirs\tkept\r\n"), 5000);

    CardFixture c(book(), 11);
    withCopyDialog(c.form(), [&](Form7& d) {
        QTest::mouseClick(d.Check1[8], Qt::LeftButton);
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    QCOMPARE(readClipboard(), QByteArray("theirs\tkept\r\n"));
    owner.kill();
    owner.waitForFinished();
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
