#include "othercopy.h"
#include "printfixture.h"
#include "scriptedboxes.h"
#include "storage/search.h"

#include <QFileInfo>

// A print run after another copy of the program deleted an entry: nothing is
// printed by the stale index's offsets. The list is read again (the tab
// kept), the card left empty and the user told once.

namespace {

constexpr int TabL = 11;
constexpr int SearchTab = 27;

QStringList lines(Form1& w)
{
    QStringList out;
    for (int i = 0; i < w.Combo1->count(); ++i)
        out << w.Combo1->line(i).left(20).trimmed();
    return out;
}

} // namespace

class TestPrintChanged : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }
    void runAfterOtherCopyDeleted_data();
    void runAfterOtherCopyDeleted();
};

void TestPrintChanged::runAfterOtherCopyDeleted_data()
{
    QTest::addColumn<int>("what"); // Option1: 0 Complete, 1 Current Tab, 2 Current Entry
    QTest::addColumn<bool>("toFile");
    for (const bool toFile : {false, true}) {
        const char* where = toFile ? "to the file" : "on the printer";
        QTest::addRow("Current Entry, %s", where) << 2 << toFile;
        QTest::addRow("Current Tab, %s", where) << 1 << toFile;
        QTest::addRow("Complete, %s", where) << 0 << toFile;
    }
}

void TestPrintChanged::runAfterOtherCopyDeleted()
{
    QFETCH(int, what);
    QFETCH(bool, toFile);
    FormFixture f(withSampleBook());
    f.show();
    FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)));
    Form1& w = f.form();
    openTab(w, TabL);
    showLine(w, 0);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("Lee,"));
    deleteInOtherCopy(QStringLiteral("Lee"));

    RecordingPrinter printer;
    ScriptedBoxes boxes;
    boxes.expect({BookReadAgain, QStringLiteral("Quintabell"), MessageBox::Buttons::Ok,
                  MessageBox::Icon::Information, MessageBox::Answer::Ok});
    // Complete gathers the "?" tab afresh, which reads the book again and
    // prints the book as it now is.
    if (what == 0 && toFile)
        boxes.message(QStringLiteral("Printed to file 'quintprn.txt'"));
    withPrintDialog(w, [&](Form8& d) {
        runFromDialog(d, {what, false, toFile});
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();

    const QString file = f.dir().file(QStringLiteral("quintprn.txt"));
    const QString printed =
        toFile ? QString::fromLatin1(readBytes(file)) : printer.texts().join(u'\n');
    if (what == 0) {
        QVERIFY2(!printed.contains(QStringLiteral("Lee")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Long")), qPrintable(printed));
        QCOMPARE(w.CurrentTab, qint16(SearchTab));
    } else {
        QVERIFY2(printed.isEmpty(), qPrintable(printed));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(w.CurrentTab, qint16(TabL));
        QCOMPARE(lines(w), QStringList{"Long, Carl"});
    }
    QVERIFY(!w.EntryShown);
    QVERIFY(w.Label1[0]->text().isEmpty());
    QVERIFY(w.isEnabled());
}

QTEST_MAIN(TestPrintChanged)
#include "tst_printchanged.moc"
