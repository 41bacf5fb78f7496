#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// The main window from the keyboard and as a screen reader's interfaces
// describe it, in the process: the tab keys, the page tabs' selection, the
// toolbar buttons' state, the card's fields and what is left out.
class TestAccessible : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void tabKeys_data();
    void tabKeys();
    void tabKeysWhileDisabled();
    void pageTabs();
    void toolbarButtons();
    void cardFields();
};

namespace {

constexpr int NoTab = Form1::NoTab;

void activate(FormFixture& f)
{
    f.show();
    f.form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form()));
}

// The key goes where the keyboard's keys go: the focused widget, else the window.
void press(Form1& w, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
    QTest::keyClick(target, key, modifiers);
}

QAccessibleInterface* iface(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

QStringList childNames(QAccessibleInterface* node)
{
    QStringList names;
    for (int i = 0; i < node->childCount(); ++i)
        names << node->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

void TestAccessible::tabKeys_data()
{
    QTest::addColumn<int>("from"); // the open tab, or NoTab
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("lines"); // "?" before any search lists every entry
    QTest::newRow("none, next: A") << NoTab << int(Qt::Key_PageDown) << 0 << 1;
    QTest::newRow("none, previous: ?") << NoTab << int(Qt::Key_PageUp) << 27 << 4;
    QTest::newRow("A, next: B") << 0 << int(Qt::Key_PageDown) << 1 << 0;
    QTest::newRow("M, previous: L") << 12 << int(Qt::Key_PageUp) << 11 << 2;
    QTest::newRow("Z, next: ...") << 25 << int(Qt::Key_PageDown) << 26 << 1;
    QTest::newRow("..., next: ?") << 26 << int(Qt::Key_PageDown) << 27 << 4;
    QTest::newRow("?, next: round to A") << 27 << int(Qt::Key_PageDown) << 0 << 1;
    QTest::newRow("A, previous: round to ?") << 0 << int(Qt::Key_PageUp) << 27 << 4;
}

void TestAccessible::tabKeys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    QFETCH(int, lines);
    FormFixture f(withSampleBook());
    activate(f);
    Form1& w = f.form();
    if (from != NoTab)
        w.Picture2_Click(from);
    QCOMPARE(int(w.CurrentTab), from);

    press(w, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(int(w.CurrentTab), to);
    // All that a click does: the tab drawn open and selected, the list
    // filled and holding the focus, the card empty.
    QVERIFY(w.Picture2[to]->isSelected());
    if (from != NoTab)
        QVERIFY(!w.Picture2[from]->isSelected());
    QVERIFY(w.Combo1->isVisible());
    QCOMPARE(w.Combo1->count(), lines);
    QVERIFY(!w.EntryShown);
    QTRY_VERIFY_WITH_TIMEOUT(w.Combo1->editField()->hasFocus(), 2000);
    QCOMPARE(w.StatusLabel->text(), QString());
}

void TestAccessible::tabKeysWhileDisabled()
{
    // A dialog holds the window disabled: its keys are the dialog's.
    FormFixture f(withSampleBook());
    activate(f);
    Form1& w = f.form();
    w.setEnabled(false);
    QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(int(w.CurrentTab), NoTab);
    // Enabled again, the window takes them once more.
    w.setEnabled(true);
    activate(f);
    press(w, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(int(w.CurrentTab), 0);
}

void TestAccessible::pageTabs()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    QAccessibleInterface* row = iface(w.Picture2[0])->parent();
    QVERIFY(row);
    QCOMPARE(row->role(), QAccessible::PageTabList);
    QStringList expected;
    for (char c = 'A'; c <= 'Z'; ++c)
        expected << QString(QChar(c));
    expected << QStringLiteral("Others") << QStringLiteral("Found");
    QCOMPARE(childNames(row), expected);
    // The row stands once among the frame's children, however the tabs are
    // stacked; the strip under it and the hidden box are left out.
    QAccessibleInterface* frame = iface(w.MotherFrame);
    QCOMPARE(row->parent(), frame);
    QCOMPARE(frame->indexOfChild(row), 0);

    for (int open : {1, 27}) {
        w.Picture2_Click(open);
        for (int i = 0; i < 28; ++i) {
            QAccessibleInterface* tab = row->child(i);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->state().selected, i == open);
            QCOMPARE(row->indexOfChild(tab), i);
        }
        QCOMPARE(frame->childCount(), 3); // the tabs, the list, the card
        QCOMPARE(frame->indexOfChild(row), 0);
    }
    w.Picture2_Click(27); // closed again
    QVERIFY(!row->child(27)->state().selected);

    // A screen reader's press does what a click does.
    QAccessibleActionInterface* action = row->child(2)->actionInterface();
    QVERIFY(action);
    action->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(int(w.CurrentTab), 2, 2000);
}

void TestAccessible::toolbarButtons()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    QAccessibleInterface* bar = iface(w.Picture1);
    QCOMPARE(bar->role(), QAccessible::ToolBar);
    const QStringList tips = {QStringLiteral("Create a new entry"),
                              QStringLiteral("Open the displayed entry for editing"),
                              QStringLiteral("Print entries"),
                              QStringLiteral("Find specific entries"),
                              QStringLiteral("Copy the displayed entry in to the Windows "
                                             "clipboard"),
                              QStringLiteral("Delete displayed entry")};
    // The hidden pictures of the looks are no buttons.
    QCOMPARE(bar->childCount(), 7);
    const auto disabled = [&](int b) { return bar->child(b)->state().disabled; };
    for (int b = 0; b < 6; ++b) {
        QCOMPARE(bar->child(b)->role(), QAccessible::Button);
        QCOMPARE(bar->child(b)->text(QAccessible::Name), tips[b]);
        QCOMPARE(bar->child(b)->parent(), bar);
        QCOMPARE(disabled(b),
                 b == Form1::OpButton || b == Form1::CpButton || b == Form1::DelButton);
    }
    QCOMPARE(bar->child(6)->role(), QAccessible::StatusBar);

    showEntry(w, 11, QStringLiteral("Lee"));
    for (int b = 0; b < 6; ++b)
        QVERIFY2(!disabled(b), qPrintable(tips[b]));
    w.Picture2_Click(11); // closing the tab empties the card
    QVERIFY(disabled(Form1::OpButton) && disabled(Form1::CpButton) && disabled(Form1::DelButton));
}

void TestAccessible::cardFields()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, QStringLiteral("Lee"));
    QAccessibleInterface* card = iface(w.Picture4);
    // Groups of the banner and the panels, the count, the comments frame:
    // the pictures on them are left out.
    QCOMPARE(childNames(card),
             (QStringList{"Name", "Address", "Telephones", " 2 entries", "Comments"}));
    const struct
    {
        int label;
        const char* name;
        const char* text;
    } fields[] = {
        {0, "Last name", "Lee"},
        {1, "First name", "Ann"},
        {2, "Middle initial", "Q"},
        {3, "Tel1", "(617)555-0101"},
        {4, "Tel2", "()"},
        {5, "Fax/Beep", "(617)555-0199"},
        {6, "E-Mail", "ann@example.com"},
        {7, "Address 1", "12 Main Street"},
        {8, "Address 2", "Flat 4"},
        {9, "City", "Boston"},
        {10, "State", "MA"},
        {11, "Zip code", "02101"},
    };
    for (const auto& field : fields) {
        QAccessibleInterface* label = iface(w.Label1[field.label]);
        QCOMPARE(label->role(), QAccessible::StaticText);
        QCOMPARE(label->text(QAccessible::Name), QLatin1String(field.name));
        QAccessibleTextInterface* text = label->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QLatin1String(field.text));
        QCOMPARE(label->parent()->role(), QAccessible::Grouping);
        QVERIFY(label->parent()->indexOfChild(label) >= 0);
    }
    // The focus helper below the window is never seen, nor is it read.
    QAccessibleInterface* client = iface(w.centralWidget());
    for (int i = 0; i < client->childCount(); ++i)
        QVERIFY(client->child(i)->object() != w.Text2);
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
