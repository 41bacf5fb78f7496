#include "editor/form2.h"
#include "entryfixture.h"
#include "faultplan.h"
#include "find/form5.h"
#include "formfixture.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "modal.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/valuecheckbox.h"
#include "printing/form8.h"
#include "printing/printfile.h"
#include "printing/printrun.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <optional>

// Every write an action makes is failed in turn: operation 1, then 2, and so
// on until the action goes through with no failure left, once with only that
// operation failing and once with it and all after it failing. After every
// run the file is whole and either the old one or the new one, no temporary
// file is left, the user was told in one message, and the index and the
// list show the file. A print to file leaves the print file as it was with
// whole lines of the run added, up to where it stopped.

using MessageBox::Answer;
using Mode = FaultPlan::Mode;

namespace {

enum class Action { Add, Change, Delete, ExitSave, MakeDefault, PrintLongView, PrintListView };

const char* actionName(Action a)
{
    switch (a) {
    case Action::Add:
        return "add";
    case Action::Change:
        return "change";
    case Action::Delete:
        return "delete";
    case Action::ExitSave:
        return "exit save";
    case Action::MakeDefault:
        return "Make Default";
    case Action::PrintLongView:
        return "print to file, long view";
    case Action::PrintListView:
        return "print to file, list view";
    }
    return "";
}

// The records of a data file, cut by their lengths, read here without the
// store; what follows the last whole record is `rest`.
QList<QByteArray> splitRecords(const QByteArray& data, QByteArray* rest = nullptr)
{
    QList<QByteArray> records;
    qsizetype pos = 0;
    for (;;) {
        qsizetype p = pos;
        bool whole = true;
        for (int f = 0; f < 13 && whole; ++f) {
            if (data.size() - p < 2) {
                whole = false;
                break;
            }
            const int len = qint16(quint8(data[p]) | quint8(data[p + 1]) << 8);
            if (len < 0 || data.size() - p - 2 < len)
                whole = false;
            else
                p += 2 + len;
        }
        if (!whole || p == pos)
            break;
        records << data.mid(pos, p - pos);
        pos = p;
    }
    if (rest)
        *rest = data.mid(pos);
    return records;
}

QList<QByteArray> fieldsOfRecord(const QByteArray& record)
{
    QList<QByteArray> fields;
    qsizetype p = 0;
    for (int f = 0; f < 13; ++f) {
        const int len = quint8(record[p]) | quint8(record[p + 1]) << 8;
        fields << record.mid(p + 2, len);
        p += 2 + len;
    }
    return fields;
}

QByteArray joined(const QList<QByteArray>& records)
{
    QByteArray out;
    for (const QByteArray& r : records)
        out += r;
    return out;
}

// A phone book to act on: its records, the one the user opens or deletes
// (found on tab `tab` by the start of its list line) and bytes that cannot
// be read at its end.
struct Book
{
    QList<QByteArray> records;
    int target = 0; // index into records
    int tab = 11;
    QString line;
    QByteArray tail;
};

Book smallBook(const QByteArray& tail = QByteArray())
{
    Book b;
    b.records = {recordBytes({"adams", "Bob", "", "", "", "Albany", "NY", "", "()", "()", "()"}),
                 recordBytes({"Lee", "Ann", "Q", "12 Main Street", "Flat 4", "Boston", "MA",
                              "02101", "(617)555-0101", "()", "(617)555-0199", "ann@example.com",
                              "Met at the fair\r\nLikes tea"}),
                 recordBytes({"", "Nobody", "", "", "", "", "", "", "()", "()", "()"}),
                 recordBytes({"Long", "Carl", "", "", "", "Chicago", "IL", "", "(312)555-0000"})};
    b.target = 1;
    b.line = QStringLiteral("Lee, Ann");
    b.tail = tail;
    return b;
}

Book fullBook()
{
    Book b;
    const QByteArray all = numberedBook(MaxEntries);
    b.records = splitRecords(all);
    b.target = 0;
    b.line = QStringLiteral("Last1, ");
    return b;
}

const QByteArray Added =
    recordBytes({"Zed", "Zoe", "", "", "", "", "", "", "()", "()", "()", "", ""});

QByteArray changedTarget(const Book& b)
{
    QList<QByteArray> fields = fieldsOfRecord(b.records[b.target]);
    fields[1] = "Anne";
    return recordBytes(fields);
}

// The whole records of the data file after an action, as it may be left.
struct Outcomes
{
    QByteArray old;
    QByteArray fresh;
    QByteArray both; // a change stopped between its append and its removal
};

Outcomes outcomesOf(Action a, const Book& b)
{
    Outcomes o;
    o.old = joined(b.records);
    QList<QByteArray> without = b.records;
    without.removeAt(b.target);
    switch (a) {
    case Action::Add:
        o.fresh = o.old + Added;
        break;
    case Action::Change:
        o.fresh = joined(without) + changedTarget(b);
        o.both = o.old + changedTarget(b);
        break;
    case Action::Delete:
        o.fresh = joined(without);
        break;
    default:
        o.fresh = o.old;
    }
    return o;
}

// The index holds the file's whole records (the first 3060), and the list
// the index's rows of the open tab.
void verifyIndexAndList(Form1& w, const QByteArray& data)
{
    const QList<QByteArray> records = splitRecords(data);
    const int listed = int(qMin(records.size(), qsizetype(MaxEntries)));
    QCOMPARE(int(EntryCount), listed);
    qint32 offset = 1;
    for (int i = 0; i < listed; ++i) {
        const QList<QByteArray> f = fieldsOfRecord(records[i]);
        const IndexRow& row = EntryIndex[i + 1];
        QCOMPARE(row.Offset, offset);
        QCOMPARE(row.LastName, TextCodec::decode(f[0]));
        QCOMPARE(row.FirstName, TextCodec::decode(f[1]));
        QCOMPARE(row.Tel1, TextCodec::decode(f[8]));
        offset += qint32(records[i].size());
    }
    if (w.CurrentTab == Form1::NoTab)
        return;
    int inTab = 0;
    for (int row = 1; row <= EntryCount; ++row)
        inTab += TabOfSortKey(EntryIndex[row].SortKey) == w.CurrentTab;
    QCOMPARE(w.Combo1->count(), inTab);
    for (int i = 0; i < w.Combo1->count(); ++i) {
        const QString line = w.Combo1->line(i);
        const int row = ListLineRow(line);
        QVERIFY2(row >= 1 && row <= EntryCount, qPrintable(line));
        QCOMPARE(line, ListLine(EntryIndex[row], row, qbsettings::sortkey));
    }
}

// What one run did.
struct Run
{
    int failures = 0;
    QString operations; // FaultPlan::describe()
    QStringList messages;
    QString boxes;
    QByteArray data;
    QByteArray damage;
    QByteArray settings;
    QByteArray printed;
    bool printFileThere = false;
    bool tempLeft = false;
};

bool printsToFile(Action a)
{
    return a == Action::PrintLongView || a == Action::PrintListView;
}

// What the print file holds before a run: a run before for the long view,
// nothing (no file) for the list view.
const QByteArray EarlierPrint = QByteArray(80, '-') + "\r\nan earlier run\r\n";

const QString Completion =
    QStringLiteral("Printed to file 'quintprn.txt' in Quintabells's home directory.");

// The settings the exit writes differ from the defaults in the sort order.
constexpr int ExitSortKey = 3;

// How the disk fails.
struct Failing
{
    int error = EIO;
    bool unnamedRefused = false; // the file system makes no file without a name
};

// Runs `action` on a fresh window over `book` with operation `n` failing as
// `mode` says (n = 0: nothing fails), and checks what every run must leave.
Run runAction(Action action, const Book& book, int n, Mode mode, const Failing& failing)
{
    Run run;
    FormFixture::Files files;
    files.settings = DefaultSettingsContent();
    files.data = joined(book.records) + book.tail;
    files.hasData = true;
    FormFixture f(files);
    f.show();
    Form1& w = f.form();
    RecordedBoxes boxes(
        {{QStringLiteral("Add this new entry?"), Answer::Yes},
         {QStringLiteral("Save changes?"), Answer::Yes},
         {QStringLiteral("Are you sure you want to delete this entry?"), Answer::Yes},
         {QStringLiteral("Do you wish to add another entry?"), Answer::No}});
    std::optional<FaultPlan> plan;
    const auto arm = [&] {
        plan.emplace(n, mode, failing.error);
        if (failing.unnamedRefused)
            plan->refuseUnnamedFiles();
    };
    const auto disarm = [&] {
        run.failures = plan->failures();
        run.operations = plan->describe();
        plan.reset();
    };
    bool ran = false;

    switch (action) {
    case Action::Add:
    case Action::Change: {
        if (action == Action::Change)
            showEntry(w, book.tab, book.line);
        else
            w.GatherTab(qint16(book.tab));
        onNextModal([&](QWidget* modal) {
            auto* e = qobject_cast<Form2*>(modal);
            if (!e)
                return;
            ran = true;
            if (action == Action::Add) {
                e->Text[2]->setText(QStringLiteral("Zed"));
                e->Text[1]->setText(QStringLiteral("Zoe"));
            } else {
                e->Text[1]->setText(QStringLiteral("Anne"));
            }
            arm();
            e->Command1->click();
            disarm();
            // Nothing stored: the editor stays, and the user leaves it.
            if (e->isVisible())
                e->Command2->click();
        });
        w.mnuFile_Click(action == Action::Add ? 0 : 1);
        break;
    }
    case Action::Delete:
        showEntry(w, book.tab, book.line);
        arm();
        w.mnuFile_Click(2);
        disarm();
        ran = true;
        break;
    case Action::ExitSave:
        w.mnuSortBy_Click(ExitSortKey);
        arm();
        w.close();
        disarm();
        ran = true;
        break;
    case Action::PrintLongView:
    case Action::PrintListView:
        if (action == Action::PrintLongView)
            writeBytes(PrintFileName(), EarlierPrint);
        w.GatherTab(qint16(book.tab));
        onNextModal([&](QWidget* modal) {
            auto* d = qobject_cast<Form8*>(modal);
            if (!d)
                return;
            ran = true;
            QTest::mouseClick(d->Option1[1], Qt::LeftButton); // Current Tab
            if (action == Action::PrintLongView)
                QTest::mouseClick(d->Option2, Qt::LeftButton);
            QTest::mouseClick(d->Check2, Qt::LeftButton);
            arm();
            QTest::mouseClick(d->Command1, Qt::LeftButton);
            if (d->isVisible() && d->Frame1->isVisible())
                QTest::mouseClick(d->Command4, Qt::LeftButton);
            disarm();
        });
        w.mnuFile_Click(6);
        break;
    case Action::MakeDefault:
        onNextModal([&](QWidget* modal) {
            auto* d = qobject_cast<Form5*>(modal);
            if (!d)
                return;
            ran = true;
            QTest::mouseClick(d->Check2[3], Qt::LeftButton);
            arm();
            QTest::mouseClick(d->Command3, Qt::LeftButton);
            disarm();
            QTest::mouseClick(d->Command2, Qt::LeftButton);
        });
        w.mnuFile_Click(4);
        break;
    }
    cleanupModals();
    if (!ran)
        qWarning("the action did not run");
    run.messages = boxes.messages();
    run.boxes = boxes.describe();
    run.data = readBytes(DataFileName());
    run.damage = readBytes(DamageFileName());
    run.settings = readBytes(SettingsFileName());
    run.printFileThere = QFileInfo::exists(PrintFileName());
    run.printed = readBytes(PrintFileName());
    run.tempLeft = QFileInfo::exists(TempFileName()) ||
                   QFileInfo::exists(SettingsFileName() + QStringLiteral(".tmp"));
    verifyIndexAndList(w, run.data);
    return run;
}

// The figures for the summary at the end.
struct Figures
{
    QString name;
    int points[2] = {0, 0};   // once, from then on
    int toldDone[2] = {0, 0}; // runs in which the action was done and a warning told
    int temps[2] = {0, 0};    // runs that left a temporary file (and said so)
    int silent[2] = {0, 0};   // runs in which a failure changed nothing the user must know
    int halfWay[2] = {0, 0};  // runs stopped part-way: a change left twice, a print-out cut
};
QList<Figures> g_figures;

} // namespace

class TestFaultLoops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { cleanupModals(); }
    void cleanupTestCase();
    void everyOperationFails_data();
    void everyOperationFails();
};

void TestFaultLoops::initTestCase()
{
    // Every print-out has the same header, whenever it is made.
    setPrintClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
}

void TestFaultLoops::everyOperationFails_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("book"); // small, damaged tail, full index
    QTest::addColumn<int>("error");    // what the failing operations fail with
    QTest::addColumn<bool>("unnamedRefused");
    // An I/O error, and a refusal, which makes the program take other ways
    // (reading a book it may not write, rewriting settings where they stand).
    const std::pair<int, const char*> errors[] = {{EIO, "I/O error"}, {EACCES, "refused"}};
    for (const auto& [error, errorName] : errors) {
        for (Action a : {Action::Add, Action::Change, Action::Delete})
            for (const char* b : {"small", "damaged tail"})
                QTest::addRow("%s, %s book, %s", actionName(a), b, errorName)
                    << int(a) << QString::fromLatin1(b) << error << false;
        for (Action a :
             {Action::ExitSave, Action::MakeDefault, Action::PrintLongView, Action::PrintListView})
            QTest::addRow("%s, %s", actionName(a), errorName)
                << int(a) << QStringLiteral("small") << error << false;
    }
    QTest::newRow("change, full index, I/O error")
        << int(Action::Change) << QStringLiteral("full index") << EIO << false;
    // Where no file can be made without a name, the new file is made at the
    // temporary name.
    for (Action a : {Action::Change, Action::Delete, Action::ExitSave, Action::MakeDefault})
        QTest::addRow("%s, no unnamed files, I/O error", actionName(a))
            << int(a) << QStringLiteral("small") << EIO << true;
}

void TestFaultLoops::everyOperationFails()
{
    QFETCH(int, action);
    QFETCH(QString, book);
    QFETCH(int, error);
    QFETCH(bool, unnamedRefused);
    const Action a = Action(action);
    const Failing failing{error, unnamedRefused};
    const QByteArray tail = QByteArray("\x10\x00", 2) + QByteArray(30, 't');
    const Book b = book == "full index" ? fullBook() : smallBook(book == "small" ? "" : tail);
    const Outcomes data = outcomesOf(a, b);
    const bool onSettings = a == Action::ExitSave || a == Action::MakeDefault;
    const bool printing = printsToFile(a);
    const QByteArray oldPrinted = a == Action::PrintLongView ? EarlierPrint : QByteArray();
    // A run that went through says so: a print to file in its completion
    // message, the rest by saying nothing.
    const QStringList doneTold = printing ? QStringList{Completion} : QStringList();

    // With nothing failing: the new file, and what the settings become.
    const Run clean = runAction(a, b, 0, Mode::Once, failing);
    QVERIFY2(clean.messages == doneTold, qPrintable(clean.boxes));
    QCOMPARE(clean.data, onSettings || printing ? data.old + b.tail : data.fresh);
    QCOMPARE(clean.damage, b.tail);
    const QByteArray oldSettings = DefaultSettingsContent();
    const QByteArray newSettings = clean.settings;
    if (onSettings)
        QVERIFY(newSettings != oldSettings);
    else
        QCOMPARE(newSettings, oldSettings);
    QVERIFY(clean.failures == 0);
    // What the run adds to the print file: the header and the tab's entries.
    const QByteArray newPrint = clean.printed.mid(oldPrinted.size());
    if (printing) {
        QVERIFY(clean.printed.startsWith(oldPrinted));
        QVERIFY(newPrint.count("\r\n") > 5);
    }

    Figures figures;
    figures.name = QString::fromLatin1(QTest::currentDataTag());
    for (Mode mode : {Mode::Once, Mode::FromThenOn}) {
        const int m = mode == Mode::Once ? 0 : 1;
        int n = 1;
        for (;; ++n) {
            QVERIFY2(n < 100, "the action never went through");
            const Run r = runAction(a, b, n, mode, failing);
            if (QTest::currentTestFailed())
                return;
            const QString where = QStringLiteral("operation %1 failing %2:\n%3\nboxes:\n%4")
                                      .arg(n)
                                      .arg(FaultPlan::modeName(mode), r.operations, r.boxes);

            // The file: the old one or the new one, whole. Damaged bytes are
            // either where they were or kept in the damage file.
            QByteArray rest;
            const QByteArray records = joined(splitRecords(r.data, &rest));
            bool isOld, isNew, isBoth;
            bool isPart = false; // a print-out that stopped part-way
            // Boxes other than the completion message.
            QStringList told = r.messages;
            told.removeAll(Completion);
            if (printing) {
                // The data file and the settings are only read. The print
                // file holds what it held and whole lines of the run, up to
                // where it stopped; a file made for the run is gone again.
                QVERIFY2(r.data == data.old + b.tail, qPrintable(where));
                QCOMPARE(r.settings, oldSettings);
                const QByteArray added = r.printed.mid(oldPrinted.size());
                QVERIFY2(r.printed.startsWith(oldPrinted), qPrintable(where));
                QVERIFY2(newPrint.startsWith(added), qPrintable("not what was printed, " + where));
                QVERIFY2(added.isEmpty() || added.endsWith("\r\n"),
                         qPrintable("a line cut short, " + where));
                isOld = added.isEmpty();
                isNew = added == newPrint;
                isBoth = false;
                isPart = !isOld && !isNew;
                if (isOld && oldPrinted.isEmpty() && r.printFileThere)
                    QVERIFY2(told.size() == 1 && told[0].contains("could not be removed"),
                             qPrintable("an empty print file left, " + where));
                // Told once why the print-out stopped, and no word of success.
                if (r.failures > 0)
                    QVERIFY2(r.messages.size() == 1 && told.size() == 1 &&
                                 told[0].contains(PrintFileName()) &&
                                 told[0].contains("The print-out stops here"),
                             qPrintable(where));
            } else if (onSettings) {
                QVERIFY2(r.data == data.old + b.tail, qPrintable(where));
                isOld = r.settings == oldSettings;
                isNew = r.settings == newSettings;
                isBoth = false;
            } else {
                QCOMPARE(r.settings, oldSettings);
                isOld = records == data.old;
                isNew = records == data.fresh;
                isBoth = !data.both.isEmpty() && records == data.both;
                if (b.tail.isEmpty()) {
                    QVERIFY2(rest.isEmpty(), qPrintable(where));
                    QVERIFY2(r.damage.isEmpty(), qPrintable(where));
                } else {
                    // Where the damaged bytes went, they are whole.
                    QVERIFY2(rest.isEmpty() || rest == b.tail, qPrintable(where));
                    QVERIFY2(r.damage.isEmpty() || r.damage == b.tail ||
                                 r.damage == b.tail + b.tail,
                             qPrintable(where));
                    if (rest.isEmpty())
                        QVERIFY2(!r.damage.isEmpty(), qPrintable("damaged bytes lost, " + where));
                    // Only the untouched book keeps them in the data file.
                    if (!rest.isEmpty())
                        QVERIFY2(isOld, qPrintable(where));
                }
            }
            QVERIFY2(isOld || isNew || isBoth || isPart,
                     qPrintable(QStringLiteral("the file is neither old nor new, ") + where));

            // The user is told once: that nothing was done, that a change
            // stopped half-way, or that what was done may not be on disk.
            QVERIFY2(r.messages.size() <= 1, qPrintable(where));
            if ((isOld && !isNew) || isPart)
                QVERIFY2(told.size() == 1, qPrintable("not told, " + where));
            if (isBoth)
                QVERIFY2(told.size() == 1 && told[0].contains("both"), qPrintable(where));
            figures.halfWay[m] += isBoth || isPart;
            if (isNew && r.failures > 0)
                ++(told.isEmpty() ? figures.silent[m] : figures.toldDone[m]);
            if (isNew && r.failures > 0 && told.isEmpty())
                qInfo("done, nothing told: %s", qPrintable(where));

            // No temporary file is left, unless removing it failed too, and
            // then the message says so.
            if (r.tempLeft) {
                QVERIFY2(mode == Mode::FromThenOn, qPrintable(where));
                QVERIFY2(told.size() == 1 && told[0].contains("could not be removed"),
                         qPrintable(where));
                ++figures.temps[m];
            }

            if (r.failures == 0) {
                QVERIFY2(isNew && r.messages == doneTold, qPrintable(where));
                break;
            }
        }
        figures.points[m] = n - 1;
        // The runs that stop between the steps of an action were among them.
        if ((a == Action::Change && book != "full index") || printing)
            QVERIFY2(figures.halfWay[m] > 0, qPrintable(FaultPlan::modeName(mode)));
    }
    g_figures << figures;
}

void TestFaultLoops::cleanupTestCase()
{
    qInfo("fault points tried and survived (once / from then on), runs done but told of a "
          "failure on the way, runs that left a temporary file (and said so), runs done with a "
          "failure that needed no word, runs stopped part-way (and said so):");
    for (const Figures& f : g_figures)
        qInfo("  %-45s %2d / %2d   told done %d / %d   temporary file %d / %d   silent %d / %d"
              "   part-way %d / %d",
              qPrintable(f.name), f.points[0], f.points[1], f.toldDone[0], f.toldDone[1],
              f.temps[0], f.temps[1], f.silent[0], f.silent[1], f.halfWay[0], f.halfWay[1]);
}

QTEST_MAIN(TestFaultLoops)
#include "tst_faultloops.moc"
