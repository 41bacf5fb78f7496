#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "platform/widgets/helpviewer.h"
#include "platform/widgets/messagebox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace {

// Opens tab L and shows its first entry, Lee.
void showAnEntry(Form1& w)
{
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton);
    LineList* list = w.Combo1->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRowRect(0).center());
    QVERIFY(w.EntryShown);
}

// The element (1 normal, 2 pressed, 3 greyed) whose picture a button shows.
int shownLook(Form1& w, int button)
{
    const QImage now = w.toolButtons[button][0]->picture().toImage();
    for (int e = 1; e < 4; ++e)
        if (w.toolButtons[button][e] && w.toolButtons[button][e]->picture().toImage() == now)
            return e;
    return 0;
}

// A point of the window where `widget` is what lies under the mouse, in the
// window's coordinates; null when it is covered everywhere.
QPoint uncoveredPoint(Form1& w, QWidget* widget)
{
    for (int y = 1; y < widget->height() - 1; y += 2)
        for (int x = 1; x < widget->width() - 1; x += 2) {
            const QPoint at = widget->mapTo(&w, QPoint(x, y));
            if (w.childAt(at) == widget)
                return at;
        }
    return QPoint();
}

// Restores the real message boxes and help viewer however a test ends.
struct AnswererGuard
{
    ~AnswererGuard() { MessageBox::setAnswerer({}); }
};
struct OpenerGuard
{
    ~OpenerGuard() { HelpViewer::setOpener({}); }
};

// The window's commands no longer reach their dialogs: a test sees what was
// asked for instead.
void takeCommands(Form1& w)
{
    QObject::disconnect(&w, &Form1::fileCommandRequested, nullptr, nullptr);
    QObject::disconnect(&w, &Form1::editCommandRequested, nullptr, nullptr);
}

} // namespace

class TestToolbar : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void looks_data();
    void looks();
    void toolbarRunsTheMenuCommandOnce();
    void menuEnablingOnOpening_data();
    void menuEnablingOnOpening();
    void sortBy_data();
    void sortBy();
    void sortByReportsAnUnreadableFile();
    void tips_data();
    void tips();
    void tipsWhileAButtonIsHeld_data();
    void tipsWhileAButtonIsHeld();
    void helpFileMissing_data();
    void helpFileMissing();
    void helpOpensAtTheWindowContext();
    void helpThatCannotOpen();
};

void TestToolbar::looks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("mouse");
    // The look after each event of a real double-click (press, release,
    // double-click, release), with C and the look where the command ran.
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("command"); // the menu item it shares

    const struct
    {
        const char* name;
        int button;
        bool shown;
        const char* trace;
        const char* command;
    } left[] = {
        {"New", Form1::NuButton, false, "P2 R1 C1 D2 R1", "mnuFile_0"},
        {"New, entry shown", Form1::NuButton, true, "P2 R1 C1 D2 R1", "mnuFile_0"},
        {"Find", Form1::FnButton, false, "P2 R1 C1 D2 R1", "mnuFile_4"},
        {"Print", Form1::PrButton, false, "P2 R1 C1 D1 R1", "mnuFile_6"},
        {"Print, entry shown", Form1::PrButton, true, "P2 R1 C1 D1 R1", "mnuFile_6"},
        {"Open", Form1::OpButton, true, "P2 R1 C1 D1 R1", "mnuFile_1"},
        {"Copy", Form1::CpButton, true, "P2 R1 C1 D1 R1", "mnuEdit_0"},
        {"Delete", Form1::DelButton, true, "P2 R1 C1 D1 R1", "mnuFile_2"},
        {"Open, no entry", Form1::OpButton, false, "P3 R3 D3 R3", ""},
        {"Copy, no entry", Form1::CpButton, false, "P3 R3 D3 R3", ""},
        {"Delete, no entry", Form1::DelButton, false, "P3 R3 D3 R3", ""},
    };
    for (const auto& r : left)
        QTest::newRow(r.name) << r.button << r.shown << int(Qt::LeftButton) << r.trace << r.command;

    // Any other button: a second press in place of the double-click, and no
    // command.
    const struct
    {
        const char* name;
        int button;
        bool shown;
        int mouse;
        const char* trace;
    } others[] = {
        {"New, right", Form1::NuButton, false, Qt::RightButton, "P2 R1 P2 R1"},
        {"Print, right", Form1::PrButton, false, Qt::RightButton, "P2 R1 P2 R1"},
        {"Find, middle", Form1::FnButton, false, Qt::MiddleButton, "P2 R1 P2 R1"},
        {"Open, right", Form1::OpButton, true, Qt::RightButton, "P2 R1 P2 R1"},
        {"Delete, middle", Form1::DelButton, true, Qt::MiddleButton, "P2 R1 P2 R1"},
        {"Copy, right, no entry", Form1::CpButton, false, Qt::RightButton, "P3 R3 P3 R3"},
    };
    for (const auto& r : others)
        QTest::newRow(r.name) << r.button << r.shown << r.mouse << r.trace << QString();
}

void TestToolbar::looks()
{
    QFETCH(int, button);
    QFETCH(bool, shown);
    QFETCH(int, mouse);
    QFETCH(QString, trace);
    QFETCH(QString, command);

    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    if (shown)
        showAnEntry(w);
    const bool needsEntry =
        button == Form1::OpButton || button == Form1::CpButton || button == Form1::DelButton;
    QCOMPARE(shownLook(w, button), needsEntry && !shown ? 3 : 1);

    // Connected after the window's own handlers, so each records the look
    // they left.
    QStringList seen;
    QStringList commands;
    ImageBox* box = w.toolButtons[button][0];
    const auto record = [&](const char* event) {
        seen << QLatin1String(event) + QString::number(shownLook(w, button));
    };
    connect(box, &ImageBox::pressed, this, [&] { record("P"); });
    connect(box, &ImageBox::released, this, [&] { record("R"); });
    connect(box, &ImageBox::doubleClicked, this, [&] { record("D"); });
    takeCommands(w);
    connect(&w, &Form1::fileCommandRequested, this, [&](int index) {
        record("C");
        commands << w.mnuFile[index]->objectName();
    });
    connect(&w, &Form1::editCommandRequested, this, [&](int index) {
        record("C");
        commands << w.mnuEdit[index]->objectName();
    });

    QTest::mouseDClick(w.windowHandle(), Qt::MouseButton(mouse), {},
                       box->mapTo(&w, box->rect().center()));
    QCOMPARE(seen.join(u' '), trace);
    QCOMPARE(commands, command.isEmpty() ? QStringList() : QStringList{command});
}

void TestToolbar::toolbarRunsTheMenuCommandOnce()
{
    // The real Delete command, double-clicked: its question comes once.
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    showAnEntry(w);
    const QByteArray before = readBytes(DataFileName());

    AnswererGuard guard;
    QList<MessageBox::Question> asked;
    MessageBox::setAnswerer([&](const MessageBox::Question& q) {
        asked << q;
        return MessageBox::Answer::No;
    });
    ImageBox* del = w.toolButtons[Form1::DelButton][0];
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, del->mapTo(&w, del->rect().center()));

    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].buttons, MessageBox::Buttons::YesNo);
    QCOMPARE(readBytes(DataFileName()), before);
}

void TestToolbar::menuEnablingOnOpening_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("entry shown") << true;
    QTest::newRow("no entry") << false;
}

void TestToolbar::menuEnablingOnOpening()
{
    QFETCH(bool, shown);
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    if (shown)
        showAnEntry(w);

    const auto open = [&w](QMenu* menu) {
        QMenuBar* bar = w.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        QTRY_VERIFY(!menu->isVisible());
    };
    const auto fileItems = [&w] {
        QList<bool> enabled;
        for (QAction* item : w.mnuFile)
            enabled << item->isEnabled();
        return enabled;
    };
    const QList<bool> expected{true, shown, shown, true, true, true, true, true, true};

    open(w.FileMenu);
    QCOMPARE(fileItems(), expected);
    QVERIFY(w.mnuEdit[0]->isEnabled()); // only its own menu sets it
    open(w.EditMenu);
    QCOMPARE(w.mnuEdit[0]->isEnabled(), shown);

    // The card changes; the items follow only when their menu opens again.
    if (shown)
        QTest::mouseClick(w.Picture2[11], Qt::LeftButton); // closes the tab
    else
        showAnEntry(w);
    QCOMPARE(fileItems(), expected);
    QCOMPARE(w.mnuEdit[0]->isEnabled(), shown);
    open(w.FileMenu);
    open(w.EditMenu);
    QCOMPARE(w.mnuFile[1]->isEnabled(), !shown);
    QCOMPARE(w.mnuFile[2]->isEnabled(), !shown);
    QCOMPARE(w.mnuEdit[0]->isEnabled(), !shown);
}

void TestToolbar::sortBy_data()
{
    QTest::addColumn<QByteArray>("sortkey"); // at start
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("tab");               // 28: none open
    QTest::addColumn<QStringList>("lastNames"); // of the list lines, in order

    // Young (Berlin) is added to the file behind the window's back: seeing
    // it proves the index was read again.
    QTest::newRow("by city under B") << QByteArray("0") << 2 << 1 << QStringList{"Young", "Lee"};
    QTest::newRow("already checked") << QByteArray("2") << 2 << 1 << QStringList{"Young", "Lee"};
    QTest::newRow("by last name under L")
        << QByteArray("2") << 0 << 11 << QStringList{"Lee", "Long"};
    QTest::newRow("by first name under B")
        << QByteArray("0") << 1 << 1 << QStringList{"Young", "adams"};
    QTest::newRow("no tab open") << QByteArray("0") << 2 << 28 << QStringList{};
}

void TestToolbar::sortBy()
{
    QFETCH(QByteArray, sortkey);
    QFETCH(int, chosen);
    QFETCH(int, tab);
    QFETCH(QStringList, lastNames);

    FormFixture f(withSampleBook(settingsWith("sortkey", sortkey)));
    f.show();
    Form1& w = f.form();
    if (tab != Form1::NoTab) {
        QTest::mouseClick(w.Picture2[tab], Qt::LeftButton);
        LineList* list = w.Combo1->list();
        if (list->count() > 0) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRowRect(0).center());
            QVERIFY(w.EntryShown);
        }
    }
    writeBytes(DataFileName(),
               sampleBook() + recordBytes({"Young", "Bea", "", "", "", "Berlin", "", "", "()"}));
    const QByteArray settingsBefore = readBytes(SettingsFileName());

    w.mnuSortBy[chosen]->trigger();

    QCOMPARE(qbsettings::sortkey, qint16(chosen));
    QCOMPARE(EntryCount, qint16(5));
    QStringList names;
    for (int i = 0; i < w.Combo1->count(); ++i)
        names << EntryIndex[ListLineRow(w.Combo1->line(i))].LastName;
    QCOMPARE(names, lastNames);
    QCOMPARE(w.Combo1->isVisible(), tab != Form1::NoTab);
    QCOMPARE(w.Picture4->isVisible(), tab != Form1::NoTab);
    QCOMPARE(w.CurrentTab, qint16(tab));
    // The card is cleared, and the setting waits for the exit.
    QVERIFY(!w.EntryShown);
    QVERIFY(w.Label1[0]->text().isEmpty());
    QCOMPARE(shownLook(w, Form1::OpButton), 3);
    QCOMPARE(readBytes(SettingsFileName()), settingsBefore);

    // The View menu shows the choice.
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(w.OptionsMenu->menuAction()).center());
    QTRY_VERIFY(w.OptionsMenu->isVisible());
    for (int k = 0; k < 7; ++k)
        QCOMPARE(w.mnuSortBy[k]->isChecked(), k == chosen);
    w.OptionsMenu->hide();
}

void TestToolbar::sortByReportsAnUnreadableFile()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton);
    QVERIFY(QFile::remove(DataFileName()));
    QVERIFY(QDir().mkdir(DataFileName())); // cannot be opened as a file

    {
        ScriptedBoxes boxes;
        boxes.message(DataFileName());
        w.mnuSortBy[1]->trigger();
        boxes.verifyAllAsked();
    }
    QCOMPARE(qbsettings::sortkey, qint16(1));
    QCOMPARE(EntryCount, qint16(0));
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(w.Combo1->isVisible());
}

void TestToolbar::tips_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("tip"); // null: the tip stays as it was

    const QString Unchanged;
    QTest::newRow("New") << "NuButton_0"
                         << "Create a new entry";
    QTest::newRow("Open") << "OpButton_0"
                          << "Open the displayed entry for editing";
    QTest::newRow("Print") << "PrButton_0"
                           << "Print entries";
    QTest::newRow("Find") << "FnButton_0"
                          << "Find specific entries";
    QTest::newRow("Copy") << "CpButton_0"
                          << "Copy the displayed entry in to the Windows clipboard";
    QTest::newRow("Delete") << "DelButton_0"
                            << "Delete displayed entry";

    for (const char* name : {"Form1_client", "Picture1", "Picture1_client", "MotherFrame",
                             "Picture3", "Picture4", "Frame3"})
        QTest::newRow(name) << name << "";
    for (int i = 0; i < 28; ++i) {
        const QString name = QStringLiteral("Picture2_%1").arg(i);
        QTest::newRow(qPrintable(name)) << name << "";
    }

    for (const char* name :
         {"Combo1.edit", "Combo1.list", "Text1.viewport", "Text1.scrollbar", "Label1_0", "Label1_3",
          "Label1_7", "Label2", "Label6", "Image3", "Image4", "Image5", "StatusLabel", "menubar"})
        QTest::newRow(name) << name << Unchanged;
}

void TestToolbar::tips()
{
    QFETCH(QString, surface);
    QFETCH(QString, tip);

    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton); // list and card on view

    QWidget* widget = nullptr;
    if (surface == u"Combo1.edit")
        widget = w.Combo1->editField();
    else if (surface == u"Combo1.list")
        widget = w.Combo1->list()->viewport();
    else if (surface == u"Text1.viewport")
        widget = w.Text1->viewport();
    else if (surface == u"Text1.scrollbar")
        widget = w.Text1->verticalScrollBar();
    else if (surface == u"menubar")
        widget = w.menuBar();
    else
        widget = w.findChild<QWidget*>(surface);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    const QPoint at = uncoveredPoint(w, widget);
    QVERIFY2(!at.isNull(), "covered everywhere");

    w.ShowTip(QStringLiteral("as before"));
    QTest::mouseMove(w.windowHandle(), at);
    QCOMPARE(w.StatusLabel->text(), tip.isNull() ? QStringLiteral("as before") : tip);
}

void TestToolbar::tipsWhileAButtonIsHeld_data()
{
    // A move with a button held goes to the control pressed, which passes it
    // on to the surface beneath.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("tip"); // null: the tip stays as it was
    QTest::newRow("caption label") << "Label2" << QString();
    QTest::newRow("count label") << "Label6" << QString();
    QTest::newRow("status label") << "StatusLabel" << QString();
    QTest::newRow("card") << "Picture4"
                          << "";
    QTest::newRow("button") << "FnButton_0"
                            << "Find specific entries";
}

void TestToolbar::tipsWhileAButtonIsHeld()
{
    QFETCH(QString, control);
    QFETCH(QString, tip);

    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton);
    takeCommands(w);
    QWidget* widget = w.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QPoint at = uncoveredPoint(w, widget);
    QVERIFY2(!at.isNull(), "covered everywhere");

    QTest::mousePress(w.windowHandle(), Qt::LeftButton, {}, at);
    w.ShowTip(QStringLiteral("as before"));
    QTest::mouseMove(w.windowHandle(), at + QPoint(1, 0));
    const QString shown = w.StatusLabel->text();
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, {}, at + QPoint(1, 0));
    QCOMPARE(shown, tip.isNull() ? QStringLiteral("as before") : tip);
}

void TestToolbar::helpFileMissing_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("F1") << false;
    QTest::newRow("Help > Contents") << true;
}

void TestToolbar::helpFileMissing()
{
    QFETCH(bool, fromMenu);
    FormFixture f;
    f.show();
    Form1& w = f.form();
    QCOMPARE(HelpViewer::helpFile(), f.dir().file(QStringLiteral("quintabl.hlp")));

    ScriptedBoxes boxes;
    boxes.message(QStringLiteral("The help file %1 was not found.")
                      .arg(f.dir().file(QStringLiteral("quintabl.hlp"))));
    if (fromMenu)
        w.mnuHelp[0]->trigger();
    else
        QTest::keyClick(w.windowHandle(), Qt::Key_F1);
    boxes.verifyAllAsked();
}

void TestToolbar::helpOpensAtTheWindowContext()
{
    FormFixture f;
    f.show();
    Form1& w = f.form();
    const QString help = f.dir().file(QStringLiteral("quintabl.hlp"));
    writeBytes(help, "help");

    OpenerGuard guard;
    QStringList opened;
    HelpViewer::setOpener([&](const QString& file, int context) {
        opened << QStringLiteral("%1 at %2").arg(file).arg(context);
        return true;
    });
    ScriptedBoxes none; // no message for a file that opens

    // A key press reaches the window handle and then the widget with the
    // focus: the help opens once.
    QTest::keyClick(w.windowHandle(), Qt::Key_F1);
    QCOMPARE(opened, QStringList{help + " at 0"});
    w.mnuHelp[0]->trigger();
    QCOMPARE(opened.size(), 2);
    // Shift+F1 is not the help key.
    QTest::keyClick(w.windowHandle(), Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(opened.size(), 2);

    // Another window of the program, with a context of its own, and a line
    // edit in it holding the focus.
    QDialog other;
    auto* edit = new QLineEdit(&other);
    HelpViewer::setHelpContext(&other, 3);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    QCOMPARE(opened.last(), help + " at 3");
    QCOMPARE(opened.size(), 3);
    QCOMPARE(edit->text(), QString());
    none.verifyAllAsked();
}

void TestToolbar::helpThatCannotOpen()
{
    FormFixture f;
    f.show();
    Form1& w = f.form();
    const QString help = f.dir().file(QStringLiteral("quintabl.hlp"));
    writeBytes(help, "help");

    OpenerGuard guard;
    HelpViewer::setOpener([](const QString&, int) { return false; });
    ScriptedBoxes boxes;
    boxes.message(QStringLiteral("The help file %1 could not be opened").arg(help));
    QTest::keyClick(&w, Qt::Key_F1);
    boxes.verifyAllAsked();
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
