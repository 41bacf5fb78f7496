#include "dialogwatch.h"
#include "faultplan.h"
#include "filesizelimit.h"
#include "mainwindow/listline.h"
#include "placetable.h"
#include "platform/widgets/twips.h"
#include "printfixture.h"
#include "printing/printoptions.h"
#include "scriptedboxes.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MessageBox::Answer;
using MessageBox::Buttons;
using MessageBox::Icon;

// Tab L of the sample book holds Lee and Long; tab A holds adams alone.
constexpr int TabA = 0;
constexpr int TabL = 11;
constexpr int TabQ = 16; // empty
constexpr int SearchTab = 27;

const QDateTime At = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1));

// An 80-column line with each text written from its column (from 1) on.
QByteArray columns(const QList<std::pair<int, QByteArray>>& parts)
{
    QByteArray line(80, ' ');
    for (const auto& [column, text] : parts)
        line.replace(column - 1, text.size(), text);
    return line;
}

QByteArray withLineEnds(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

const QByteArray Dashes(80, '-');

QList<QByteArray> header(const QByteArray& title = "AW's Quintabell 03-07-2024 09:05:01")
{
    return {Dashes, columns({{22, title}}), Dashes};
}

QList<QByteArray> listHeader(const QByteArray& title = "AW's Quintabell 03-07-2024 09:05:01")
{
    return header(title) + QList<QByteArray>{columns({{1, "First Name"},
                                                      {21, "Last Name"},
                                                      {41, "Address (Line 1"},
                                                      {61, "Telephone 1"}}),
                                             Dashes};
}

// The sample book's Lee, Long and adams in the long view.
const QList<QByteArray> LeeBlock = {"",
                                    "Name      Ann Lee",
                                    "Address:  12 Main Street",
                                    "          Flat 4",
                                    "          Boston,MA 02101",
                                    "Tel1:     (617)555-0101",
                                    "Tel2:     ()",
                                    "Fax/Beep: (617)555-0199",
                                    "E-Mail:   ann@example.com",
                                    "Comments: Met at the fair",
                                    "Likes tea",
                                    "",
                                    "---"};
const QList<QByteArray> LongBlock = {"",
                                     "Name      Carl Long",
                                     "Address:  ",
                                     "          ",
                                     "          Chicago,IL ",
                                     "Tel1:     (312)555-0000",
                                     "Tel2:     ",
                                     "Fax/Beep: ",
                                     "E-Mail:   ",
                                     "Comments: ",
                                     "",
                                     "---"};
const QList<QByteArray> AdamsBlock = {"",
                                      "Name      Bob adams",
                                      "Address:  ",
                                      "          ",
                                      "          Albany,NY ",
                                      "Tel1:     ()",
                                      "Tel2:     ()",
                                      "Fax/Beep: ()",
                                      "E-Mail:   ",
                                      "Comments: ",
                                      "",
                                      "---"};
const QByteArray LeeLine =
    columns({{1, "Ann"}, {21, "Lee"}, {41, "12 Main Street"}, {61, "(617)555-0101"}});
const QByteArray LongLine = columns({{1, "Carl"}, {21, "Long"}, {61, "(312)555-0000"}});
const QByteArray AdamsLine = columns({{1, "Bob"}, {21, "adams"}, {61, "()"}});
const QByteArray NobodyLine = columns({{1, "Nobody"}, {61, "()"}});

const QString Completion =
    QStringLiteral("Printed to file 'quintprn.txt' in Quintabells's home directory.");
const QString NoFont =
    QStringLiteral("You do not have either of the 'Courier' or 'Courier New' fonts installed on "
                   "your system. Quintabell needs one of these fonts to print.");
const QString TabWarning = QStringLiteral(
    "You have chosen to print all the entries in the current tab using the 'Long View' style. "
    "Assuming 2 entries per page, this will use of about ");
const QString AllWarning = QStringLiteral(
    "You have chosen to print all the entries using the 'Long View' style. Assuming 2 entries "
    "per page, this will use of about ");

ScriptedBoxes::Expected completion()
{
    return {Completion, QStringLiteral("Quintabell"), Buttons::Ok, Icon::None, Answer::Ok};
}

ScriptedBoxes::Expected warning(const QString& text, const QString& pages, Answer answer)
{
    return {text + pages + QStringLiteral(" pages.\r\rDo you wish to continue?"),
            QStringLiteral("Printing Warning"), Buttons::YesNo, Icon::Warning, answer};
}

ScriptedBoxes::Expected failure(const QString& text)
{
    return {text, QStringLiteral("Quintabell"), Buttons::Ok, Icon::Warning, Answer::Ok};
}

// A book of `count` entries, all under tab "M": Miller 1, Miller 2, ...
QByteArray millers(int count)
{
    QByteArray book;
    for (int i = 1; i <= count; ++i)
        book += recordBytes({"Miller " + QByteArray::number(i), "Mo"});
    return book;
}

// A main window over `book`, shown; the print file and printer start empty.
struct PrintFixture
{
    explicit PrintFixture(const QByteArray& book = sampleBook())
        : f(FormFixture::Files{QByteArray(), book, true})
    {
        f.show();
    }
    Form1& form() { return f.form(); }
    QString printFile() { return f.dir().file(QStringLiteral("quintprn.txt")); }
    QByteArray printed() { return readBytes(printFile()); }

    FormFixture f;
    FixedClock clock{At};
};

} // namespace

class TestPrintDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { FindEveryEntry = false; }
    void cleanup() { cleanupModals(); }

    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void loadRules_data();
    void loadRules();
    void styleFollowsWhatToPrint();
    void fourFieldLimit();
    void cancelPrintsNothing_data();
    void cancelPrintsNothing();
    void keys();

    void toFile_data();
    void toFile();
    void runsAppend();
    void fileInCodePage();
    void pageWarning_data();
    void pageWarning();
    void declinedCompleteStillGathers();
    void completePrintsEveryEntry_data();
    void completePrintsEveryEntry();

    void printerFont_data();
    void printerFont();
    void printerGetsTheFileLines_data();
    void printerGetsTheFileLines();
    void printerFailures_data();
    void printerFailures();
    void stoppedQueueTold_data();
    void stoppedQueueTold();
    void printFileFailures_data();
    void printFileFailures();

    void screenshots();
};

void TestPrintDialog::controlsAtTheirPlaces_data()
{
    addPlaceColumns();
    addPlaceRow("Frame2", "Form8", {135, 120, 3300, 1575}, "Choose what to print:");
    addPlaceRow("Option1_0", "Frame2", {225, 300, 2000, 255}, "Complete");
    addPlaceRow("Option1_1", "Frame2", {225, 720, 2000, 255}, "Current Tab");
    addPlaceRow("Option1_2", "Frame2", {225, 1140, 2000, 255}, "Current Entry");
    addPlaceRow("Frame3", "Form8", {135, 1860, 3300, 1875}, "Choose which printing style to use:");
    addPlaceRow("Image1", "Frame3", {720, 420, 570, 645}, "");
    addPlaceRow("Option2", "Frame3", {900, 1080, 330, 255}, "");
    addPlaceRow("Label2", "Frame3", {585, 1320, 960, 255}, "Long view");
    addPlaceRow("Image2", "Frame3", {1890, 420, 570, 645}, "");
    addPlaceRow("Option3", "Frame3", {2070, 1080, 330, 255}, "");
    addPlaceRow("Label3", "Frame3", {1800, 1320, 960, 375}, "Short/list view");
    addPlaceRow("Command1", "Form8", {3645, 240, 1140, 375}, "Print");
    addPlaceRow("Command2", "Form8", {3645, 660, 1140, 375}, "Cancel");
    addPlaceRow("Check2", "Form8", {3645, 1320, 1185, 375}, "Print to file");
    addPlaceRow("Frame1", "Form8", {45, 60, 4875, 3735}, "List Options");
    addPlaceRow("Label1", "Frame1", {630, 300, 3660, 435},
                "Choose what to include in the list. You will only be allowed to choose 4 things");
    const char* const left[] = {"Check1_12", "Check1_13", "Check1_14", "Check1_15",
                                "Check1_16", "Check1_17", "Check1_18"};
    const char* const leftCaptions[] = {"First Name",       "Last Name", "Address (Line 1)",
                                        "Address (Line 2)", "City",      "State",
                                        "ZipCode"};
    for (int k = 0; k < 7; ++k)
        addPlaceRow(left[k], "Frame1", {720, 900 + 300 * k, 1815, 255}, leftCaptions[k]);
    const char* const right[] = {"Check1_19", "Check1_20", "Check1_21", "Check1_22", "Check1_23"};
    const char* const rightCaptions[] = {"Telephone 1", "Telephone 2", "Fax/Beeper", "E-Mail",
                                         "Comments"};
    for (int k = 0; k < 5; ++k)
        addPlaceRow(right[k], "Frame1", {2565, 900 + 300 * k, 1815, 255}, rightCaptions[k]);
    addPlaceRow("Command4", "Frame1", {2295, 3120, 1140, 375}, "OK");
    addPlaceRow("Command3", "Frame1", {3555, 3120, 1140, 375}, "Cancel");
}

void TestPrintDialog::controlsAtTheirPlaces()
{
    PrintFixture p;
    withPrintDialog(p.form(), [&](Form8& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Print Options"));
        QCOMPARE(d.size(), QSize(Twips::toPixels(Form8::DesignedWidth),
                                 Twips::toPixels(Form8::DesignedHeight)));
        QCOMPARE(d.palette().color(QPalette::Window), QColor(0xc0, 0xc0, 0xc0));
        QVERIFY(d.Command4->isDefault());
        verifyPlaceRow(&d);
    });
}

void TestPrintDialog::loadRules_data()
{
    QTest::addColumn<int>("tab"); // -1: none open
    QTest::addColumn<bool>("entryOnCard");
    QTest::addColumn<bool>("tabEnabled");
    QTest::addColumn<bool>("entryEnabled");

    QTest::newRow("no tab") << -1 << false << false << false;
    QTest::newRow("tab, empty card") << TabL << false << true << false;
    QTest::newRow("entry on the card") << TabL << true << true << true;
}

void TestPrintDialog::loadRules()
{
    QFETCH(int, tab);
    QFETCH(bool, entryOnCard);
    QFETCH(bool, tabEnabled);
    QFETCH(bool, entryEnabled);

    PrintFixture p;
    Form1& w = p.form();
    if (tab >= 0)
        openTab(w, tab);
    if (entryOnCard)
        showLine(w, 0);
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    withPrintDialog(w, [&](Form8& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        QVERIFY(!w.isEnabled());
        QVERIFY(d.Option1[0]->isEnabled());
        QCOMPARE(d.Option1[1]->isEnabled(), tabEnabled);
        QCOMPARE(d.Option1[2]->isEnabled(), entryEnabled);
        // What every opening starts from.
        QVERIFY(d.Option1[0]->isChecked());
        QVERIFY(d.Option3->isChecked());
        QVERIFY(!d.Option2->isChecked());
        QVERIFY(d.Option3->isVisible() && d.Image2->isVisible() && d.Label3->isVisible());
        QVERIFY(!d.Check2->isChecked());
        QVERIFY(!PrintToFile);
        QVERIFY(!d.Frame1->isVisible());
        QList<bool> ticks;
        for (QCheckBox* box : d.ListBoxes)
            ticks << box->isChecked();
        QCOMPARE(ticks, (QList<bool>{true, true, true, false, false, false, false, true, false,
                                     false, false, false}));
        const auto centred = [](int start, int size, int own) {
            return Twips::toPixels(start + int(std::nearbyint((size - double(own)) / 2)));
        };
        QCOMPARE(d.pos(), QPoint(centred(w.leftTwips(), w.widthTwips(), Form8::DesignedWidth),
                                 centred(w.topTwips(), w.heightTwips(), Form8::DesignedHeight)));
        click(d.Command2);
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->hidden());
    QVERIFY(watch->ownerWasEnabled());
    QVERIFY(w.isEnabled());
}

void TestPrintDialog::styleFollowsWhatToPrint()
{
    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    showLine(w, 0);
    withPrintDialog(w, [&](Form8& d) {
        const auto listOffered = [&] {
            return d.Image2->isVisible() && d.Option3->isVisible() && d.Label3->isVisible();
        };
        click(d.Option1[2]);
        QVERIFY(!d.Image2->isVisible() && !d.Option3->isVisible() && !d.Label3->isVisible());
        QVERIFY(d.Option2->isChecked());
        QVERIFY(d.Image1->isVisible() && d.Label2->isVisible());

        // Back to a choice with a list: the list view is chosen again, even
        // over a long view the user picked.
        for (int what : {0, 1}) {
            click(d.Option1[2]);
            click(d.Option1[what]);
            QVERIFY(listOffered());
            QVERIFY(d.Option3->isChecked());
            click(d.Option2);
            QVERIFY(d.Option2->isChecked());
            click(d.Option1[2]);
            click(d.Option1[what]);
            QVERIFY(d.Option3->isChecked());
        }
    });
}

void TestPrintDialog::fourFieldLimit()
{
    PrintFixture p;
    Form1& w = p.form();
    RecordingPrinter printer;
    withPrintDialog(w, [&](Form8& d) {
        click(d.Command1);
        QVERIFY(d.Frame1->isVisible());
        const auto ticks = [&] {
            QList<int> on;
            for (int i = 0; i < ListFieldCount; ++i)
                if (d.ListBoxes[i]->isChecked())
                    on << i;
            return on;
        };
        // A fifth tick does not stay, silently (no box was scripted).
        click(d.ListBoxes[8]);
        QCOMPARE(ticks(), (QList<int>{0, 1, 2, 7}));
        QVERIFY(d.isVisible() && d.Frame1->isVisible());
        // With one cleared, another may be ticked.
        click(d.ListBoxes[2]);
        click(d.ListBoxes[11]);
        QCOMPARE(ticks(), (QList<int>{0, 1, 7, 11}));
        click(d.ListBoxes[5]);
        QCOMPARE(ticks(), (QList<int>{0, 1, 7, 11}));
        // All may be cleared.
        for (int i : {0, 1, 7, 11})
            click(d.ListBoxes[i]);
        QCOMPARE(ticks(), QList<int>{});
        click(d.Command3);
    });
    QVERIFY(printer.lines.isEmpty());
}

void TestPrintDialog::cancelPrintsNothing_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel, 1 Cancel on List Options, 2 Esc on List Options
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Cancel on List Options") << 1;
    QTest::newRow("Esc on List Options") << 2;
}

void TestPrintDialog::cancelPrintsNothing()
{
    QFETCH(int, how);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    showLine(w, 0);
    RecordingPrinter printer;
    ScriptedBoxes boxes;
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    withPrintDialog(w, [&](Form8& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        click(d.Option1[1]);
        click(d.Check2);
        if (how == 0) {
            click(d.Command2);
        } else {
            click(d.Command1);
            QVERIFY(d.Frame1->isVisible());
            click(d.ListBoxes[0]);
            click(d.ListBoxes[11]);
            if (how == 1)
                click(d.Command3);
            else
                QTest::keyClick(d.ListBoxes[11], Qt::Key_Escape);
        }
        // The whole dialog closes, not just the page.
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->ownerWasEnabled());
    QVERIFY(w.isEnabled());
    QVERIFY(!QFile::exists(p.printFile()));
    QVERIFY(printer.lines.isEmpty());
    // The card is left alone.
    QVERIFY(w.EntryShown);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("Lee,"));
    boxes.verifyAllAsked();

    // Nothing of the cancelled opening is kept.
    withPrintDialog(w, [&](Form8& d) {
        QVERIFY(d.Option1[0]->isChecked());
        QVERIFY(!d.Check2->isChecked());
        QVERIFY(d.ListBoxes[0]->isChecked());
        QVERIFY(!d.ListBoxes[11]->isChecked());
    });
}

void TestPrintDialog::keys()
{
    // Enter and Esc belong to the List Options page: while it is hidden,
    // Esc does nothing and Enter does not press its OK; on it, Enter does.
    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    RecordingPrinter printer;
    ScriptedBoxes boxes;
    boxes.expect(completion());
    withPrintDialog(w, [&](Form8& d) {
        QTest::keyClick(d.Option1[0], Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QTest::keyClick(d.Option1[0], Qt::Key_Return);
        QVERIFY(d.isVisible());
        QVERIFY(!d.Frame1->isVisible());
        QVERIFY(!QFile::exists(p.printFile()));
        click(d.Option1[1]);
        click(d.Check2);
        click(d.Command1);
        QVERIFY(d.Frame1->isVisible());
        QTest::keyClick(d.ListBoxes[3], Qt::Key_Return);
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();
    QCOMPARE(p.printed(), withLineEnds(listHeader() + QList{LeeLine, LongLine}));
}

void TestPrintDialog::toFile_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("showFirst"); // an entry on the card before
    QTest::addColumn<int>("what");
    QTest::addColumn<bool>("longView");
    QTest::addColumn<QList<int>>("toggled");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("cardKept");
    // The print file is opened for each header line and list line, and once
    // for each block of the long view.
    QTest::addColumn<int>("opens");

    QTest::newRow("Current Tab, list view, two entries")
        << TabL << false << 1 << false << QList<int>{} << listHeader() + QList{LeeLine, LongLine}
        << false << 7;
    QTest::newRow("Current Tab, long view, two entries")
        << TabL << true << 1 << true << QList<int>{} << header() + LeeBlock + LongBlock << false
        << 5;
    QTest::newRow("Current Tab, long view, no entries")
        << TabQ << false << 1 << true << QList<int>{} << header() << false << 3;
    QTest::newRow("Current Tab, list view, no entries")
        << TabQ << false << 1 << false << QList<int>{} << listHeader() << false << 5;
    QTest::newRow("Current Entry")
        << TabL << true << 2 << false << QList<int>{} << header() + LeeBlock << true << 4;
    // Comments ticked after two fields: it is the third column, and its
    // line break stays inside that line.
    QTest::newRow("Current Tab, comments in the third column")
        << TabL << false << 1 << false << QList<int>{2, 7, 11}
        << header() +
               QList<QByteArray>{columns({{1, "First Name"}, {21, "Last Name"}, {41, "Comments"}}),
                                 Dashes,
                                 columns({{1, "Ann"}, {21, "Lee"}, {41, "Met at the fair\r"}}),
                                 columns({{1, "Carl"}, {21, "Long"}})}
        << false << 7;
    QTest::newRow("Current Tab, no fields ticked")
        << TabA << false << 1 << false << QList<int>{0, 1, 2, 7}
        << header() + QList<QByteArray>{QByteArray(80, ' '), Dashes, QByteArray(80, ' ')} << false
        << 6;
}

void TestPrintDialog::toFile()
{
    QFETCH(int, tab);
    QFETCH(bool, showFirst);
    QFETCH(int, what);
    QFETCH(bool, longView);
    QFETCH(QList<int>, toggled);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, cardKept);
    QFETCH(int, opens);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, tab);
    if (showFirst)
        showLine(w, 0);
    const int listed = w.Combo1->count();
    RecordingPrinter printer;
    ScriptedBoxes boxes;
    boxes.expect(completion());
    int opened = 0;
    {
        FaultPlan counted; // fails nothing
        withPrintDialog(w, [&](Form8& d) {
            runFromDialog(d, {what, longView, true, toggled});
            QVERIFY(!d.isVisible());
        });
        for (const FaultPlan::Operation& op : counted.operations())
            opened += op.op == FileAccess::Op::Open && op.path == p.printFile();
    }
    boxes.verifyAllAsked();
    QCOMPARE(p.printed(), withLineEnds(lines));
    QCOMPARE(opened, opens);
    // The printer is not even asked for its fonts.
    QCOMPARE(printer.fontQuestions, 0);
    QVERIFY(printer.lines.isEmpty());

    QVERIFY(w.isEnabled());
    QCOMPARE(w.CurrentTab, qint16(tab));
    QCOMPARE(w.Combo1->count(), listed);
    QCOMPARE(w.EntryShown, cardKept);
    QCOMPARE(w.Label1[0]->text(), cardKept ? QStringLiteral("Lee,") : QString());
    if (!cardKept && listed > 0) {
        // The row printed last, as the list shows it last.
        QCOMPARE(w.CurrentRow, qint16(ListLineRow(w.Combo1->line(listed - 1))));
    }
}

void TestPrintDialog::runsAppend()
{
    PrintFixture p;
    Form1& w = p.form();
    writeBytes(p.printFile(), "earlier\r\n");
    openTab(w, TabL);
    ScriptedBoxes boxes;
    boxes.expect(completion()).expect(completion());
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, false, true}); });
    p.clock.set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    openTab(w, TabA);
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, true, true}); });
    boxes.verifyAllAsked();
    QCOMPARE(p.printed(),
             "earlier\r\n" + withLineEnds(listHeader() + QList{LeeLine, LongLine}) +
                 withLineEnds(header("AW's Quintabell 12-31-2024 23:59:58") + AdamsBlock));
}

void TestPrintDialog::fileInCodePage()
{
    // The print file holds the code page's bytes, as the data file does.
    PrintFixture p(recordBytes(
        {"Dupr\xe9", "Ren\xe9\x80", "", "", "", "", "", "", "", "", "", "", "\xab\xbb"}));
    Form1& w = p.form();
    openTab(w, 3);
    ScriptedBoxes boxes;
    boxes.expect(completion());
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, false, true, {2, 7, 11}}); });
    boxes.verifyAllAsked();
    QCOMPARE(
        p.printed(),
        withLineEnds(header() +
                     QList<QByteArray>{
                         columns({{1, "First Name"}, {21, "Last Name"}, {41, "Comments"}}), Dashes,
                         columns({{1, "Ren\xe9\x80"}, {21, "Dupr\xe9"}, {41, "\xab\xbb"}})}));
}

void TestPrintDialog::pageWarning_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("pages"); // empty: no warning
    QTest::addColumn<bool>("yes");

    QTest::newRow("tab of 2: no warning") << 2 << false << QString() << false;
    QTest::newRow("tab of 3, Yes") << 3 << false << "1.5" << true;
    QTest::newRow("tab of 3, No") << 3 << false << "1.5" << false;
    QTest::newRow("tab of 8, Yes") << 8 << false << "4" << true;
    QTest::newRow("complete of 2: no warning") << 2 << true << QString() << false;
    QTest::newRow("complete of 3, Yes") << 3 << true << "1.5" << true;
    QTest::newRow("complete of 3, No") << 3 << true << "1.5" << false;
}

void TestPrintDialog::pageWarning()
{
    QFETCH(int, entries);
    QFETCH(bool, complete);
    QFETCH(QString, pages);
    QFETCH(bool, yes);

    PrintFixture p(millers(entries));
    Form1& w = p.form();
    openTab(w, 12);
    QCOMPARE(w.Combo1->count(), entries);
    ScriptedBoxes boxes;
    if (!pages.isEmpty())
        boxes.expect(
            warning(complete ? AllWarning : TabWarning, pages, yes ? Answer::Yes : Answer::No));
    const bool printed = pages.isEmpty() || yes;
    if (printed)
        boxes.expect(completion());
    withPrintDialog(w, [&](Form8& d) {
        runFromDialog(d, {complete ? 0 : 1, true, true});
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();
    if (printed) {
        QList<QByteArray> lines = header();
        for (int i = 1; i <= entries; ++i)
            lines += QList<QByteArray>{"",
                                       "Name      Mo Miller " + QByteArray::number(i),
                                       "Address:  ",
                                       QByteArray(10, ' '),
                                       "          , ",
                                       "Tel1:     ",
                                       "Tel2:     ",
                                       "Fax/Beep: ",
                                       "E-Mail:   ",
                                       "Comments: ",
                                       "",
                                       "---"};
        QCOMPARE(p.printed(), withLineEnds(lines));
    } else {
        QVERIFY(!QFile::exists(p.printFile()));
    }
    QVERIFY(w.isEnabled());
    QCOMPARE(w.CurrentTab, qint16(complete ? SearchTab : 12));
    QCOMPARE(w.Combo1->count(), entries);
    QVERIFY(!w.EntryShown);
}

void TestPrintDialog::declinedCompleteStillGathers()
{
    // Three entries with a name, and one whose searched fields are all
    // empty, which "Complete" gathers too.
    PrintFixture p(millers(3) + recordBytes({"", "", "", "Somewhere"}));
    Form1& w = p.form();
    FindText = QStringLiteral("Miller 2");
    openTab(w, SearchTab);
    QCOMPARE(w.Combo1->count(), 1);
    RecordingPrinter printer;
    const QString question = warning(AllWarning, "2", Answer::No).text;
    QStringList asked;
    bool gatheredBeforeWarning = false;
    MessageBox::setAnswerer([&](const MessageBox::Question& q) {
        asked << q.text;
        // The "?" tab is already gathered afresh when the warning is asked.
        gatheredBeforeWarning = w.CurrentTab == SearchTab && FindText.isEmpty() &&
                                w.Combo1->count() == 4 && !w.EntryShown;
        return Answer::No;
    });
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {0, true, false}); });
    MessageBox::setAnswerer({});
    QCOMPARE(asked, QStringList{question});
    QVERIFY(gatheredBeforeWarning);
    QVERIFY(printer.lines.isEmpty());
    QCOMPARE(printer.jobsSent + printer.jobsDropped, 0);
    QCOMPARE(w.CurrentTab, qint16(SearchTab));
    QVERIFY(FindText.isEmpty());
    QCOMPARE(w.Combo1->count(), 4);
    QVERIFY(w.isEnabled());
}

void TestPrintDialog::completePrintsEveryEntry_data()
{
    QTest::addColumn<QString>("options"); // the find options, op0 to op7
    // The sample book's Long, adams and Nobody have no first address line,
    // and Nobody no last name.
    QTest::newRow("only the address searched") << "00100000";
    QTest::newRow("no field searched") << "00000000";
    QTest::newRow("the names searched") << "11000000";
}

void TestPrintDialog::completePrintsEveryEntry()
{
    // "Complete" is every entry of the book, whatever the find options: all
    // are printed, in the order the "?" tab lists them, and the tab keeps
    // listing them all when it is filled again.
    QFETCH(QString, options);

    PrintFixture p;
    Form1& w = p.form();
    for (int k = 0; k < 8; ++k)
        FindOptions[k] = qint16(options.at(k).digitValue());
    ScriptedBoxes boxes;
    boxes.expect(completion());
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {0, false, true}); });
    boxes.verifyAllAsked();

    QCOMPARE(w.CurrentTab, qint16(SearchTab));
    QCOMPARE(w.Combo1->count(), 4);
    const QByteArray byRow[] = {{}, LeeLine, AdamsLine, NobodyLine, LongLine};
    QList<QByteArray> lines = listHeader();
    for (int i = 0; i < w.Combo1->count(); ++i)
        lines << byRow[ListLineRow(w.Combo1->line(i))];
    QCOMPARE(p.printed(), withLineEnds(lines));
    w.FillEntryList();
    QCOMPARE(w.Combo1->count(), 4);
}

void TestPrintDialog::printerFont_data()
{
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<QString>("chosen"); // empty: none

    QTest::newRow("Courier New before Courier")
        << QStringList{"DejaVu Sans", "Courier New", "Courier"} << "Courier New";
    QTest::newRow("Courier before Courier New")
        << QStringList{"Courier", "Liberation Mono", "Courier New"} << "Courier";
    QTest::newRow("Courier New alone") << QStringList{"Courier New"} << "Courier New";
    QTest::newRow("names compared exactly")
        << QStringList{"courier new", "COURIER", "Courier New Bold", " Courier", "Courier10"}
        << QString();
    QTest::newRow("no fonts") << QStringList{} << QString();
}

void TestPrintDialog::printerFont()
{
    QFETCH(QStringList, fonts);
    QFETCH(QString, chosen);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    RecordingPrinter printer(fonts);
    ScriptedBoxes boxes;
    if (chosen.isEmpty())
        boxes.expect(
            {NoFont, QStringLiteral("Quintabell"), Buttons::Ok, Icon::Warning, Answer::Ok});
    bool pageShown = false;
    withPrintDialog(w, [&](Form8& d) {
        click(d.Option1[1]);
        click(d.Command1);
        pageShown = d.Frame1->isVisible();
        if (pageShown)
            click(d.Command4);
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();
    QVERIFY(w.isEnabled());
    QVERIFY(!QFile::exists(p.printFile()));
    if (chosen.isEmpty()) {
        // The dialog closes before the style is acted on.
        QVERIFY(!pageShown);
        QVERIFY(printer.lines.isEmpty());
        QCOMPARE(printer.jobsSent + printer.jobsDropped, 0);
        return;
    }
    QVERIFY(pageShown);
    QCOMPARE(printer.font, chosen);
    QCOMPARE(printer.size, 12);
    QCOMPARE(printer.lines.size(), 7);
    for (const RecordingPrinter::Line& line : printer.lines) {
        QCOMPARE(line.font, chosen);
        QCOMPARE(line.size, 12);
    }
    QCOMPARE(printer.jobsSent, 1);
}

void TestPrintDialog::printerGetsTheFileLines_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<bool>("longView");
    QTest::newRow("Complete, list view") << 0 << false;
    QTest::newRow("Current Tab, long view") << 1 << true;
    QTest::newRow("Current Entry") << 2 << true;
}

void TestPrintDialog::printerGetsTheFileLines()
{
    // The same run on the printer and into the file: one line printed for
    // each line of the file, a line break inside one going on below it.
    QFETCH(int, what);
    QFETCH(bool, longView);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    showLine(w, 0);
    RecordingPrinter printer;
    ScriptedBoxes boxes;
    boxes.expect(completion());
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {what, longView, false}); });
    if (what != 2)
        showLine(w, 0);
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {what, longView, true}); });
    boxes.verifyAllAsked();

    QCOMPARE(printer.jobsSent, 1);
    QCOMPARE(printer.jobsDropped, 0);
    const QByteArray onPaper = printer.texts().join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
    QCOMPARE(onPaper, p.printed());
    QVERIFY(p.printed().count("\r\n") >= 9);
}

void TestPrintDialog::printerFailures_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<bool>("noQueue");
    QTest::addColumn<QString>("message");

    QTest::newRow("no queue, Current Tab") << 1 << true << "There is no printer to print to.";
    QTest::newRow("no queue, Complete") << 0 << true << "There is no printer to print to.";
    QTest::newRow("no queue, Current Entry") << 2 << true << "There is no printer to print to.";
    QTest::newRow("job refused, Current Tab") << 1 << false << "The printer refused the print job.";
    QTest::newRow("job refused, Current Entry")
        << 2 << false << "The printer refused the print job.";
}

void TestPrintDialog::printerFailures()
{
    QFETCH(int, what);
    QFETCH(bool, noQueue);
    QFETCH(QString, message);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    showLine(w, 0);
    RecordingPrinter printer;
    printer.noQueue = noQueue;
    printer.refuseJob = !noQueue;
    // Told once, however many lines there were to print.
    ScriptedBoxes boxes;
    boxes.expect(failure(message));
    withPrintDialog(w, [&](Form8& d) {
        runFromDialog(d, {what, false, false});
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();
    QCOMPARE(printer.jobsSent, 0);
    QCOMPARE(printer.jobsDropped, noQueue ? 0 : 1);
    QVERIFY(w.isEnabled());
    // The main window ends as after a run that printed.
    if (what == 2) {
        QVERIFY(w.EntryShown);
        QCOMPARE(w.CurrentTab, qint16(TabL));
    } else {
        QVERIFY(!w.EntryShown);
        QCOMPARE(w.CurrentTab, qint16(what == 0 ? SearchTab : TabL));
        QVERIFY(w.Combo1->count() > 0);
    }
}

void TestPrintDialog::stoppedQueueTold_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("Complete") << 0;
    QTest::newRow("Current Tab") << 1;
    QTest::newRow("Current Entry") << 2;
}

void TestPrintDialog::stoppedQueueTold()
{
    // The queue takes the job but keeps it: what the printer says of it is
    // told once, after the whole job went, and the run ends as one that
    // printed.
    QFETCH(int, what);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    showLine(w, 0);
    RecordingPrinter printer;
    printer.stoppedQueue = true;
    QStringList asked;
    int jobsWhenTold = -1;
    MessageBox::setAnswerer([&](const MessageBox::Question& q) {
        asked << q.title + u':' + q.text + (q.icon == Icon::Warning ? "" : " (no warning icon)");
        jobsWhenTold = printer.jobsSent;
        return Answer::Ok;
    });
    withPrintDialog(w, [&](Form8& d) {
        runFromDialog(d, {what, false, false});
        QVERIFY(!d.isVisible());
    });
    MessageBox::setAnswerer({});
    QCOMPARE(asked,
             QStringList{QStringLiteral("Quintabell:The print job waits in a stopped queue.")});
    QCOMPARE(jobsWhenTold, 1);
    QCOMPARE(printer.jobsSent, 1);
    QCOMPARE(printer.jobsDropped, 0);
    QVERIFY(w.isEnabled());
    QCOMPARE(w.EntryShown, what == 2);
    QCOMPARE(w.CurrentTab, qint16(what == 0 ? SearchTab : TabL));
}

void TestPrintDialog::printFileFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message"); // after the print file's name
    QTest::newRow("a folder in its place")
        << "folder"
        << " is not a plain file (it is a folder). The print-out stops here.";
    // No reader: opening it to write would wait for one for ever.
    QTest::newRow("a named pipe in its place")
        << "pipe"
        << " is not a plain file (it is a named pipe). The print-out stops here.";
    QTest::newRow("a device in its place")
        << "device"
        << " is not a plain file (it is a device). The print-out stops here.";
    QTest::newRow("disk full after the header") << "full"
                                                << " could not be written";
}

void TestPrintDialog::printFileFailures()
{
    QFETCH(QString, how);
    QFETCH(QString, message);

    PrintFixture p;
    Form1& w = p.form();
    openTab(w, TabL);
    const QByteArray name = QFile::encodeName(p.printFile());
    if (how == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(p.printFile()));
    else if (how == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (how == QLatin1String("device"))
        QCOMPARE(::symlink("/dev/null", name.constData()), 0);
    std::unique_ptr<FileSizeLimit> limit;
    bool limited = false;
    QStringList asked;
    MessageBox::setAnswerer([&](const MessageBox::Question& q) {
        asked << q.title + u':' + q.text;
        return Answer::Ok;
    });
    withPrintDialog(w, [&](Form8& d) {
        click(d.Option1[1]);
        click(d.Option2);
        click(d.Check2);
        if (how == QLatin1String("full")) {
            // Room for the header and part of the first block only.
            limit = std::make_unique<FileSizeLimit>(3 * 82 + 100);
            limited = limit->active();
        }
        click(d.Command1);
        limit.reset();
        QVERIFY(!d.isVisible());
    });
    MessageBox::setAnswerer({});
    if (how == QLatin1String("full") && !limited)
        QSKIP("the file size cannot be limited here");
    // Told once, naming the file, and no word of success.
    QCOMPARE(asked.size(), 1);
    const QString told = asked.first();
    const QString start = QStringLiteral("Quintabell:The print file ") + p.printFile() + message;
    QVERIFY2(how == QLatin1String("full") ? told.startsWith(start) : told == start,
             qPrintable(told));
    if (how == QLatin1String("full")) {
        // The block that did not fit is cut back whole: the file holds
        // whole lines only.
        QCOMPARE(p.printed(), withLineEnds(header()));
    } else if (how == QLatin1String("folder")) {
        QVERIFY(QDir(p.printFile()).isEmpty());
    }
    QVERIFY(w.isEnabled());
    QVERIFY(!w.EntryShown);
    QCOMPARE(w.Combo1->count(), 2);
}

void TestPrintDialog::screenshots()
{
    // Not a check: pictures of the two pages for people to look at.
    PrintFixture p;
    Form1& w = p.form();
    RecordingPrinter printer;
    withPrintDialog(w, [&](Form8& d) {
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(dir);
        d.grab().save(dir + QStringLiteral("/print.png"));
        click(d.Command1);
        d.grab().save(dir + QStringLiteral("/print-list-options.png"));
    });
}

QTEST_MAIN(TestPrintDialog)
#include "tst_printdialog.moc"
