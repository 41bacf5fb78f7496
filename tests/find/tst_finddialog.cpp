#include "dialogwatch.h"
#include "filesizelimit.h"
#include "find/form5.h"
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "modal.h"
#include "placetable.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/twips.h"
#include "platform/widgets/valuecheckbox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Rows 1 to 4 in file order.
QByteArray book()
{
    return recordBytes({"Lee", "Ann", "Q", "12 Main Street", "Flat 4", "Boston", "MA", "02101",
                        "(617)555-0101", "()", "(617)555-0199", "ann@example.com",
                        "Met at the fair\r\nLikes tea"}) +
           recordBytes({"adams", "Bob", "", "", "Apt LEE", "Albany", "NY", "", "()",
                        "(518)555-0100", "()", "bob@lee.org"}) +
           recordBytes({"", "", "", "", "", "Springfield", "", "", "()"}) +
           recordBytes({"Long", "Carl", "", "", "", "Chicago", "IL", "", "(312)555-0000"});
}

// The settings file with op0 to op7 given, one value each.
QByteArray settingsWithOptions(const QList<QByteArray>& ops)
{
    QByteArray content = DefaultSettingsContent();
    for (int k = 0; k < 8; ++k) {
        const QByteArray from = "\r\nop" + QByteArray::number(k) + '=';
        const qsizetype at = content.indexOf(from) + from.size();
        content.replace(at, content.indexOf("\r\n", at) - at, ops[k]);
    }
    return content;
}

QList<QByteArray> optionsOf(const char* digits)
{
    QList<QByteArray> out;
    for (const char* c = digits; *c; ++c)
        out << QByteArray(1, *c);
    return out;
}

FormFixture::Files files(const QByteArray& settings, bool withBook = true)
{
    FormFixture::Files f;
    f.settings = settings;
    f.data = withBook ? book() : QByteArray("");
    f.hasData = true;
    return f;
}

// The data file rows listed in the entry list, in list order.
QList<int> listedRows(Form1& w)
{
    QList<int> rows;
    for (int i = 0; i < w.Combo1->count(); ++i)
        rows << ListLineRow(w.Combo1->line(i));
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<qint16> findOptions()
{
    return QList<qint16>(std::begin(FindOptions), std::end(FindOptions));
}

// Opens the find dialog through File > Find... and runs `actions` on it
// inside its event loop; closes it afterwards if the actions did not.
void withFindDialog(Form1& w, const std::function<void(Form5&)>& actions)
{
    bool ran = false;
    onNextModal([&](QWidget* dialog) {
        ran = true;
        auto* form5 = qobject_cast<Form5*>(dialog);
        QVERIFY(form5);
        actions(*form5);
        if (form5->isVisible())
            form5->done(QDialog::Rejected);
    });
    w.mnuFile[4]->trigger();
    cleanupModals();
    QVERIFY2(ran, "the find dialog did not open");
}

// Runs a search through the dialog: `text` typed, boxes set by `options`.
void findThrough(Form1& w, const QString& text, const char* options)
{
    withFindDialog(w, [&](Form5& d) {
        d.Text1->setText(text);
        for (int k = 0; k < 8; ++k)
            d.Check2[k]->setChecked(options[k] == '1');
        QTest::mouseClick(d.Command1, Qt::LeftButton);
    });
}

} // namespace

class TestFindDialog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FindText.clear();
        FindEveryEntry = false;
    }
    void cleanup()
    {
        cleanupModals();
        QLocale::setDefault(QLocale::c());
    }

    void loadShowsOptionsAndText_data();
    void loadShowsOptionsAndText();
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void accessLetterAndKeys_data();
    void accessLetterAndKeys();
    void textBoxTakesOneLineAndNoAltLetter();
    void find_data();
    void find();
    void findWhileSearchTabOpen();
    void findFromAnotherTab();
    void findAfterEveryEntry();
    void cancelKeepsTextTakesBoxes();
    void allChecksWithoutSearching();
    void greyedBoxClickedNeverTurnsGrey();
    void makeDefault_data();
    void makeDefault();
    void makeDefaultFailureIsTold();
    void screenshot();
};

void TestFindDialog::loadShowsOptionsAndText_data()
{
    QTest::addColumn<QList<QByteArray>>("ops");
    QTest::addColumn<QList<int>>("states"); // Qt::CheckState of each box

    const int C = Qt::Checked, U = Qt::Unchecked, P = Qt::PartiallyChecked;
    QTest::newRow("defaults") << optionsOf("11000000") << QList<int>{C, C, U, U, U, U, U, U};
    QTest::newRow("greyed") << optionsOf("02100021") << QList<int>{U, P, C, U, U, U, P, C};
    // Values a box cannot show look clear, as the search treats them.
    QTest::newRow("hand-edited") << QList<QByteArray>{"7", "-1", "1", "", "x", "3", "0", "1"}
                                 << QList<int>{U, U, C, U, U, U, U, C};
}

void TestFindDialog::loadShowsOptionsAndText()
{
    QFETCH(QList<QByteArray>, ops);
    QFETCH(QList<int>, states);

    FormFixture f(files(settingsWithOptions(ops)));
    f.show();
    Form1& w = f.form();
    FindText = QStringLiteral("last one");
    const QList<qint16> loaded = findOptions();
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();

    withFindDialog(w, [&](Form5& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        QVERIFY(!w.isEnabled());
        QCOMPARE(d.pos(),
                 QPoint(Twips::toPixels(w.leftTwips() + 200), Twips::toPixels(w.topTwips() + 200)));
        QCOMPARE(d.Text1->text(), QStringLiteral("last one"));
        for (int k = 0; k < 8; ++k)
            QCOMPARE(int(d.Check2[k]->checkState()), states[k]);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    QVERIFY(watch->hidden());
    QVERIFY(watch->ownerWasEnabled());
    QVERIFY(w.isEnabled());
    // Untouched boxes keep what they were loaded with, odd values included.
    QCOMPARE(findOptions(), loaded);
    QCOMPARE(FindText, QStringLiteral("last one"));
}

void TestFindDialog::controlsAtTheirPlaces_data()
{
    addPlaceColumns();
    addPlaceRow("Label1", "Form5", {180, 240, 825, 195}, "Loo&k for:");
    addPlaceRow("Text1", "Form5", {1080, 180, 3480, 315}, "");
    addPlaceRow("Command1", "Form5", {4815, 180, 1005, 375}, "Find");
    addPlaceRow("Command2", "Form5", {4815, 600, 1005, 375}, "Cancel");
    addPlaceRow("Frame1", "Form5", {135, 660, 4515, 1815}, "Look in:");
    addPlaceRow("Check2_0", "Frame1", {270, 300, 1230, 255}, "&First Name");
    addPlaceRow("Check2_1", "Frame1", {270, 660, 1230, 255}, "&Last Name");
    addPlaceRow("Check2_2", "Frame1", {270, 1020, 1230, 255}, "&Address");
    addPlaceRow("Check2_3", "Frame1", {1620, 300, 1230, 255}, "&City");
    addPlaceRow("Check2_4", "Frame1", {1620, 660, 1230, 255}, "&State");
    addPlaceRow("Check2_5", "Frame1", {1620, 1020, 1230, 255}, "&Telephones");
    addPlaceRow("Check2_6", "Frame1", {2970, 300, 1230, 255}, "&E-Mail");
    addPlaceRow("Check2_7", "Frame1", {2970, 660, 1230, 255}, "C&omments");
    addPlaceRow("Command4", "Frame1", {315, 1380, 1230, 315}, "All");
    addPlaceRow("Command3", "Frame1", {3060, 1380, 1230, 315}, "Make Default");
    addPlaceRow("Image1", "Form5", {4950, 1380, 735, 600}, "");
}

void TestFindDialog::controlsAtTheirPlaces()
{
    FormFixture f(files(QByteArray()));
    f.show();
    withFindDialog(f.form(), [&](Form5& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Find Entries"));
        QCOMPARE(d.size(), QSize(Twips::toPixels(Form5::DesignedWidth),
                                 Twips::toPixels(Form5::DesignedHeight)));
        QVERIFY(d.font().bold());
        verifyPlaceRow(&d);
    });
}

void TestFindDialog::accessLetterAndKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("searched");
    QTest::newRow("Enter is Find") << int(Qt::Key_Return) << true << true;
    QTest::newRow("Esc is Cancel") << int(Qt::Key_Escape) << true << false;
}

void TestFindDialog::accessLetterAndKeys()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(bool, searched);

    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    bool closed = false;
    withFindDialog(w, [&](Form5& d) {
        // Alt+K goes to the text box: the label's "&" marks a letter, not text.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.Check2[3]->setFocus();
        QTest::keyClick(&d, Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(d.Text1->hasFocus());
        QTest::keyClicks(d.Text1, QStringLiteral("lee"));
        d.Check2[6]->setChecked(true); // e-mail
        QTest::keyClick(d.Text1, Qt::Key(key));
        closed = !d.isVisible();
    });
    QCOMPARE(closed, closes);
    QCOMPARE(FindOptions[6], qint16(1)); // taken either way
    QCOMPARE(FindText, searched ? QStringLiteral("lee") : QString());
    QCOMPARE(w.CurrentTab, qint16(searched ? 27 : Form1::NoTab));
    if (searched)
        QCOMPARE(listedRows(w), (QList<int>{1, 2}));
}

void TestFindDialog::textBoxTakesOneLineAndNoAltLetter()
{
    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    QString afterPaste, afterAlt, longPaste;
    bool firstNameTicked = true;
    withFindDialog(w, [&](Form5& d) {
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.Text1->setFocus();
        // No length limit, but one line.
        const QString longText(2000, u'a');
        QGuiApplication::clipboard()->setText(longText);
        QTest::keyClick(d.Text1, Qt::Key_V, Qt::ControlModifier);
        longPaste = d.Text1->text();
        d.Text1->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("Multi\nLine\r\nName"));
        QTest::keyClick(d.Text1, Qt::Key_V, Qt::ControlModifier);
        afterPaste = d.Text1->text();
        // Alt+Q is no shortcut here; Alt+F is the "&First Name" box's.
        QTest::keyClick(d.Text1, Qt::Key_Q, Qt::AltModifier);
        QTest::keyClick(d.Text1, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!d.Check2[0]->isChecked());
        firstNameTicked = d.Check2[0]->isChecked();
        afterAlt = d.Text1->text();
        QTest::mouseClick(d.Command1, Qt::LeftButton);
    });
    QCOMPARE(longPaste, QString(2000, u'a'));
    QCOMPARE(afterPaste, QStringLiteral("Multi"));
    QCOMPARE(afterAlt, QStringLiteral("Multi"));
    QVERIFY(!firstNameTicked);
    QCOMPARE(FindText, QStringLiteral("Multi"));
}

void TestFindDialog::find_data()
{
    QTest::addColumn<QList<QByteArray>>("ops");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("clicked"); // boxes clicked in the dialog
    QTest::addColumn<bool>("emptyBook");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("count");

    const QList<QByteArray> defaults = optionsOf("11000000");
    QTest::newRow("all boxes cleared")
        << defaults << "lee" << QList<int>{0, 1} << false << QList<int>{} << " 0 entries";
    // Entry 3 has neither a first nor a last name.
    QTest::newRow("empty text") << defaults << "" << QList<int>{} << false << QList<int>{1, 2, 4}
                                << " 3 entries";
    QTest::newRow("a box clicked on")
        << defaults << "LEE" << QList<int>{6} << false << QList<int>{1, 2} << " 2 entries";
    QTest::newRow("greyed searches nothing")
        << optionsOf("02000020") << "lee" << QList<int>{} << false << QList<int>{} << " 0 entries";
    QTest::newRow("hand-edited value searches nothing")
        << QList<QByteArray>{"0", "-1", "0", "0", "0", "0", "9", "0"} << "lee" << QList<int>{}
        << false << QList<int>{} << " 0 entries";
    QTest::newRow("empty phone book")
        << defaults << "" << QList<int>{} << true << QList<int>{} << " 0 entries";
}

void TestFindDialog::find()
{
    QFETCH(QList<QByteArray>, ops);
    QFETCH(QString, text);
    QFETCH(QList<int>, clicked);
    QFETCH(bool, emptyBook);
    QFETCH(QList<int>, rows);
    QFETCH(QString, count);

    const QByteArray settings = settingsWithOptions(ops);
    FormFixture f(files(settings, !emptyBook));
    f.show();
    Form1& w = f.form();
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    QList<qint16> shown;
    withFindDialog(w, [&](Form5& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        d.Text1->setText(text);
        for (int k : clicked)
            QTest::mouseClick(d.Check2[k], Qt::LeftButton);
        for (int k = 0; k < 8; ++k)
            shown << d.Check2Value(k);
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->ownerWasEnabled());
    QCOMPARE(FindText, text);
    QCOMPARE(findOptions(), shown);
    QCOMPARE(w.CurrentTab, qint16(27));
    QVERIFY(w.Combo1->isVisible());
    QCOMPARE(listedRows(w), rows);
    QCOMPARE(w.Label6->text(), count);
    QVERIFY(!w.EntryShown);
    QCOMPARE(readBytes(f.dir().file("quintabl.ini")), settings);
}

void TestFindDialog::findWhileSearchTabOpen()
{
    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    findThrough(w, QStringLiteral("lee"), "11000000");
    QCOMPARE(listedRows(w), (QList<int>{1}));

    // An entry on the card, then a new search: the tab stays open, the list
    // holds the new results and the card is cleared.
    LineList* list = w.Combo1->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRowRect(0).center());
    QVERIFY(w.EntryShown);
    findThrough(w, QStringLiteral("a"), "11000000");
    QCOMPARE(w.CurrentTab, qint16(27));
    QVERIFY(w.Combo1->isVisible());
    QCOMPARE(listedRows(w), (QList<int>{1, 2, 4}));
    QCOMPARE(w.Label6->text(), QStringLiteral(" 3 entries"));
    QVERIFY(!w.EntryShown);
}

void TestFindDialog::findFromAnotherTab()
{
    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton); // "L": Lee and Long
    QCOMPARE(w.CurrentTab, qint16(11));
    findThrough(w, QStringLiteral("bob"), "11000000");
    QCOMPARE(w.CurrentTab, qint16(27));
    QCOMPARE(listedRows(w), (QList<int>{2}));
    QCOMPARE(w.Label6->text(), QStringLiteral(" 1 entries"));
}

void TestFindDialog::findAfterEveryEntry()
{
    // After the "?" tab was filled with every entry (the print dialog's
    // "Complete"), a search lists its own results again; Cancel leaves the
    // tab as it was.
    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    FindEveryEntry = true;
    QTest::mouseClick(w.Picture2[27], Qt::LeftButton);
    QCOMPARE(listedRows(w), (QList<int>{1, 2, 3, 4}));
    withFindDialog(w, [](Form5& d) { QTest::mouseClick(d.Command2, Qt::LeftButton); });
    w.FillEntryList();
    QCOMPARE(listedRows(w), (QList<int>{1, 2, 3, 4}));
    findThrough(w, QStringLiteral("lee"), "11000000");
    QVERIFY(!FindEveryEntry);
    QCOMPARE(listedRows(w), (QList<int>{1}));
    // The empty text finds what it always found: not entry 3, whose first
    // and last names are empty.
    findThrough(w, QString(), "11000000");
    QCOMPARE(listedRows(w), (QList<int>{1, 2, 4}));
}

void TestFindDialog::cancelKeepsTextTakesBoxes()
{
    FormFixture f(files(QByteArray()));
    f.show();
    Form1& w = f.form();
    const QByteArray settingsBefore = readBytes(f.dir().file("quintabl.ini"));
    findThrough(w, QStringLiteral("lee"), "11000000");

    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    withFindDialog(w, [&](Form5& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        d.Text1->setText(QStringLiteral("carl"));
        QTest::mouseClick(d.Check2[0], Qt::LeftButton); // first name off
        QTest::mouseClick(d.Check2[3], Qt::LeftButton); // city on
        QTest::mouseClick(d.Command2, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->ownerWasEnabled());
    QCOMPARE(FindText, QStringLiteral("lee"));
    QCOMPARE(findOptions(), (QList<qint16>{0, 1, 0, 1, 0, 0, 0, 0}));
    QCOMPARE(listedRows(w), (QList<int>{1})); // nothing searched again
    QCOMPARE(readBytes(f.dir().file("quintabl.ini")), settingsBefore);

    withFindDialog(w, [&](Form5& d) {
        QCOMPARE(d.Text1->text(), QStringLiteral("lee"));
        QCOMPARE(d.Check2[0]->checkState(), Qt::Unchecked);
        QCOMPARE(d.Check2[3]->checkState(), Qt::Checked);
    });
}

void TestFindDialog::allChecksWithoutSearching()
{
    FormFixture f(files(settingsWithOptions(optionsOf("00200000"))));
    f.show();
    Form1& w = f.form();
    const QByteArray settingsBefore = readBytes(f.dir().file("quintabl.ini"));
    withFindDialog(w, [&](Form5& d) {
        QTest::mouseClick(d.Command4, Qt::LeftButton);
        QVERIFY(d.isVisible());
        for (QCheckBox* box : d.Check2)
            QCOMPARE(box->checkState(), Qt::Checked);
        QCOMPARE(findOptions(), (QList<qint16>{0, 0, 2, 0, 0, 0, 0, 0}));
        QCOMPARE(w.CurrentTab, qint16(Form1::NoTab));
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    QCOMPARE(findOptions(), QList<qint16>(8, 1));
    QCOMPARE(w.CurrentTab, qint16(Form1::NoTab));
    QCOMPARE(readBytes(f.dir().file("quintabl.ini")), settingsBefore);
}

void TestFindDialog::greyedBoxClickedNeverTurnsGrey()
{
    FormFixture f(files(settingsWithOptions(optionsOf("20000000"))));
    f.show();
    withFindDialog(f.form(), [&](Form5& d) {
        QCOMPARE(d.Check2Value(0), qint16(2));
        // A click ticks a grey box; after that clicks toggle, by mouse or key.
        QTest::mouseClick(d.Check2[0], Qt::LeftButton);
        QCOMPARE(d.Check2[0]->checkState(), Qt::Checked);
        QTest::mouseClick(d.Check2[0], Qt::LeftButton);
        QCOMPARE(d.Check2[0]->checkState(), Qt::Unchecked);
        QTest::keyClick(d.Check2[0], Qt::Key_Space);
        QCOMPARE(d.Check2[0]->checkState(), Qt::Checked);
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    QCOMPARE(FindOptions[0], qint16(1));
}

void TestFindDialog::makeDefault_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray defaults = DefaultSettingsContent();
    QTest::newRow("usual file") << defaults << QList<int>{0, 2, 5, 7}
                                << settingsWithOptions(optionsOf("01100101"));

    // Values a box cannot show are written back as they were while their
    // boxes are left alone; keys of other sections and other lines stay.
    QByteArray edited = settingsWithOptions({"1", "1", "7", "2", "0", "-1", "0", "0"});
    edited.replace("op4=0\r\n", "op4=0\r\n; my own note\r\n");
    edited += "[later]\r\nop1=5\r\n";
    QByteArray expected = edited;
    expected.replace("op1=1", "op1=0").replace("op5=-1", "op5=1");
    QTest::newRow("hand-edited file") << edited << QList<int>{1, 5} << expected;
}

void TestFindDialog::makeDefault()
{
    QFETCH(QByteArray, settings);
    QFETCH(QList<int>, clicked);
    QFETCH(QByteArray, expected);

    FormFixture f(files(settings));
    f.show();
    Form1& w = f.form();
    ScriptedBoxes boxes; // no message expected
    QList<qint16> shown;
    withFindDialog(w, [&](Form5& d) {
        for (int k : clicked)
            QTest::mouseClick(d.Check2[k], Qt::LeftButton);
        for (int k = 0; k < 8; ++k)
            shown << d.Check2Value(k);
        QTest::mouseClick(d.Command3, Qt::LeftButton);
        QVERIFY(d.isVisible());
        QVERIFY(!w.isEnabled());
        QCOMPARE(findOptions(), shown);
        QCOMPARE(readBytes(f.dir().file("quintabl.ini")), expected);
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(f.dir().file("quintabl.ini")), expected);
    QCOMPARE(w.CurrentTab, qint16(Form1::NoTab));
}

void TestFindDialog::makeDefaultFailureIsTold()
{
    FormFixture f(files(QByteArray()));
    f.show();
    const QByteArray before = readBytes(f.dir().file("quintabl.ini"));
    ScriptedBoxes boxes;
    boxes.message(QStringLiteral("could not be saved in the settings file"));
    withFindDialog(f.form(), [&](Form5& d) {
        QTest::mouseClick(d.Check2[4], Qt::LeftButton);
        {
            // The new file is written whole before it replaces the old one.
            FileSizeLimit limit(before.size() - 1);
            QVERIFY(limit.active());
            QTest::mouseClick(d.Command3, Qt::LeftButton);
        }
        QVERIFY(d.isVisible());
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(f.dir().file("quintabl.ini")), before);
    QCOMPARE(FindOptions[4], qint16(1)); // kept for the run all the same
}

void TestFindDialog::screenshot()
{
    // Not a check: a picture of the dialog for people to look at.
    FormFixture f(files(settingsWithOptions(optionsOf("11020000"))));
    f.show();
    withFindDialog(f.form(), [&](Form5& d) {
        d.Text1->setText(QStringLiteral("Boston"));
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(dir);
        d.grab().save(dir + QStringLiteral("/find.png"));
    });
}

QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
