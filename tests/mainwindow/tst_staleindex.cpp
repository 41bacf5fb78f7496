#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "othercopy.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>

// Another copy of the program deleted an entry after this one loaded its
// index: the card, the "?" tab and the card's pop-up commands check the book
// before they read or use an entry. The list is read again (the tab kept),
// the card left empty, the user told once, and no other entry's card is
// shown, copied or dialled.

namespace {

const QByteArray Book =
    recordBytes({"Adams", "Bob", "", "", "", "", "", "", "()", "()", "()"}) +
    recordBytes({"Lee", "Ann", "Q", "12 Main Street", "", "Boston", "MA", "02101", "(617)555-0101",
                 "()", "()", "ann@example.com", "Likes tea"}) +
    recordBytes({"Long", "Carl", "", "9 Lake Shore", "", "Chicago", "IL", "60601", "(312)555-0000",
                 "()", "()", "carl@example.com"});

QStringList lines(Form1& w)
{
    QStringList out;
    for (int i = 0; i < w.Combo1->count(); ++i)
        out << w.Combo1->line(i).left(20).trimmed();
    return out;
}

void clickLine(Form1& w, int line)
{
    LineList* list = w.Combo1->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRowRect(line).center());
}

bool cardIsEmpty(Form1& w)
{
    for (CardLabel* label : w.Label1)
        if (!label->text().isEmpty())
            return false;
    return w.Text1->toPlainText().isEmpty();
}

} // namespace

class TestStaleIndex : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void readerAfterOtherCopyDeleted_data();
    void readerAfterOtherCopyDeleted();
    void failedCardReadEmptiesTheCard();
};

void TestStaleIndex::readerAfterOtherCopyDeleted_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("shownFirst"); // the list line on the card before (-1: none)
    // Lee's line, still listed: its offset now holds Long's record.
    QTest::newRow("clicking the line, empty card") << "click" << -1;
    QTest::newRow("clicking the line, another card shown") << "click" << 1;
    QTest::newRow("the search tab filled again") << "search" << -1;
    QTest::newRow("Copy of a field") << "field copy" << 0;
    QTest::newRow("QuickDial") << "quickdial" << 0;
    QTest::newRow("Dial...") << "dial" << 0;
    QTest::newRow("Copy of a telephone") << "phone copy" << 0;
}

void TestStaleIndex::readerAfterOtherCopyDeleted()
{
    QFETCH(QString, reader);
    QFETCH(int, shownFirst);
    FormFixture f(
        FormFixture::Files{settingsWith("modemport", "/dev/quintabell-no-such-modem"), Book, true});
    f.show();
    Form1& w = f.form();
    const int tab = reader == "search" ? 27 : 11;
    if (tab == 27) {
        FindText = QStringLiteral("L");
        std::fill(std::begin(FindOptions), std::end(FindOptions), qint16(0));
        FindOptions[1] = 1; // the last name
    }
    QTest::mouseClick(w.Picture2[tab], Qt::LeftButton);
    QCOMPARE(lines(w), (QStringList{"Lee, Ann", "Long, Carl"}));
    if (shownFirst >= 0) {
        clickLine(w, shownFirst);
        QVERIFY(w.EntryShown);
    }
    const qint16 rowBefore = w.CurrentRow;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    deleteInOtherCopy(QStringLiteral("Lee"));

    ScriptedBoxes boxes;
    boxes.expect({BookReadAgain, QStringLiteral("Quintabell"), MessageBox::Buttons::Ok,
                  MessageBox::Icon::Information, MessageBox::Answer::Ok});
    if (reader == "click") {
        clickLine(w, 0);
    } else if (reader == "search") {
        w.FillEntryList(); // as a new sort order or a saved entry fills it
    } else {
        w.PopupField = reader == "field copy" ? 6 : 3; // e-mail, first telephone
        if (reader == "field copy")
            w.mnuField_Click(0);
        else
            w.mnuPhone_Click(reader == "quickdial" ? 0 : reader == "dial" ? 1 : 3);
    }
    boxes.verifyAllAsked();

    QCOMPARE(w.CurrentTab, qint16(tab));
    QCOMPARE(lines(w), QStringList{"Long, Carl"});
    QVERIFY(!w.EntryShown);
    QVERIFY(cardIsEmpty(w));
    QCOMPARE(w.CurrentRow, rowBefore);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(!w.OffHook);
    // The list is the book as it now is: its line shows Long's card.
    clickLine(w, 0);
    QVERIFY(w.EntryShown);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("Long,"));
    QCOMPARE(w.Label1[6]->text(), QStringLiteral("carl@example.com"));
}

void TestStaleIndex::failedCardReadEmptiesTheCard()
{
    // A card read that fails for another reason (here the data file's name
    // now stands for a folder) leaves neither the card before nor a part of
    // the new one: the card is empty and the row the one of before the click.
    FormFixture f(FormFixture::Files{QByteArray(), Book, true});
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[11], Qt::LeftButton);
    clickLine(w, 1);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("Long,"));
    QCOMPARE(w.CurrentRow, qint16(3));
    QVERIFY(QFile::remove(DataFileName()));
    QVERIFY(QDir().mkdir(DataFileName()));

    ScriptedBoxes boxes;
    boxes.message(QStringLiteral("is a folder, not a plain file"));
    clickLine(w, 0);
    boxes.verifyAllAsked();
    QVERIFY(!w.EntryShown);
    QVERIFY(cardIsEmpty(w));
    QCOMPARE(w.CurrentRow, qint16(3));
    QCOMPARE(lines(w), (QStringList{"Lee, Ann", "Long, Carl"}));
}

QTEST_MAIN(TestStaleIndex)
#include "tst_staleindex.moc"
