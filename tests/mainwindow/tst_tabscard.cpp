#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

void clickTab(Form1& w, int tab)
{
    QTest::mouseClick(w.Picture2[tab], Qt::LeftButton);
}

void clickLine(Form1& w, int line)
{
    LineList* list = w.Combo1->list();
    const QRect r = list->visualRowRect(line);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

bool showsGreyed(Form1& w, int button)
{
    return w.toolButtons[button][0]->picture().toImage() ==
           w.toolButtons[button][3]->picture().toImage();
}

bool showsNormal(Form1& w, int button)
{
    return w.toolButtons[button][0]->picture().toImage() ==
           w.toolButtons[button][1]->picture().toImage();
}

} // namespace

class TestTabsCard : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void openAndCloseTabs();
    void countLabel_data();
    void countLabel();
    void chooseByMouseAndKeys_data();
    void chooseByMouseAndKeys();
    void cardShowsStoredTexts();
    void cardShowsEveryLineBreak_data();
    void cardShowsEveryLineBreak();
    void listShowsLineBreaksAsSpaces_data();
    void listShowsLineBreaksAsSpaces();
    void refillGreysTheButtons();
    void refillWithTheSameLines();
    void searchTabListsMatches();
    void cardScreenshot();
};

void TestTabsCard::openAndCloseTabs()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    const auto zIndex = [&w](QWidget* child) { return w.MotherFrame->children().indexOf(child); };

    clickTab(w, 0);
    QCOMPARE(w.CurrentTab, qint16(0));
    QVERIFY(w.Combo1->isVisible() && w.Picture4->isVisible());
    QCOMPARE(w.Combo1->count(), 1); // "adams", small letter
    QVERIFY(zIndex(w.Picture2[0]) > zIndex(w.Picture3));

    clickTab(w, 1);
    QCOMPARE(w.CurrentTab, qint16(1));
    QVERIFY(zIndex(w.Picture2[0]) < zIndex(w.Picture3)); // A closed, behind the strip
    QVERIFY(zIndex(w.Picture2[1]) > zIndex(w.Picture3));
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(w.StatusLabel->text().isEmpty());

    clickTab(w, 1);
    QCOMPARE(w.CurrentTab, qint16(28));
    QVERIFY(!w.Combo1->isVisible());
    QVERIFY(!w.Picture4->isVisible());
    QVERIFY(w.StatusLabel->text().isEmpty());
    QVERIFY(zIndex(w.Picture2[1]) < zIndex(w.Picture3));

    // A double-click is one click: the closed tab opens and stays open. The
    // window system sends press, release, press, double-click, release.
    QWidget* tab = w.Picture2[0];
    QTest::mouseClick(tab, Qt::LeftButton);
    QTest::mousePress(tab, Qt::LeftButton);
    QTest::mouseDClick(tab, Qt::LeftButton);
    QTest::mouseRelease(tab, Qt::LeftButton);
    QCOMPARE(w.CurrentTab, qint16(0));
    QVERIFY(w.Combo1->isVisible());
}

void TestTabsCard::countLabel_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 25 << " 0 entries";
    QTest::newRow("one") << 0 << " 1 entries";
    QTest::newRow("several") << 11 << " 2 entries";
    QTest::newRow("empty name under ...") << 26 << " 1 entries";
}

void TestTabsCard::countLabel()
{
    QFETCH(int, tab);
    QFETCH(QString, text);
    FormFixture f(withSampleBook());
    f.show();
    clickTab(f.form(), tab);
    QCOMPARE(f.form().Label6->text(), text);
}

void TestTabsCard::chooseByMouseAndKeys_data()
{
    QTest::addColumn<QByteArray>("sortkey");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<QStringList>("names"); // last names on the card, line by line

    QTest::newRow("by last name, mouse")
        << QByteArray("0") << 11 << false << QStringList{"Lee,", "Long,"};
    QTest::newRow("by last name, keys")
        << QByteArray("0") << 11 << true << QStringList{"Lee,", "Long,"};
    // By city: Albany, Boston, Chicago are all under their own letters.
    QTest::newRow("by city, mouse") << QByteArray("2") << 2 << false << QStringList{"Long,"};
    QTest::newRow("by city, keys") << QByteArray("2") << 1 << true << QStringList{"Lee,"};
}

void TestTabsCard::chooseByMouseAndKeys()
{
    QFETCH(QByteArray, sortkey);
    QFETCH(int, tab);
    QFETCH(bool, byKeys);
    QFETCH(QStringList, names);

    FormFixture f(withSampleBook(settingsWith("sortkey", sortkey)));
    f.show();
    Form1& w = f.form();
    clickTab(w, tab);
    QCOMPARE(w.Combo1->count(), names.size());
    QLineEdit* edit = w.Combo1->editField();
    QTRY_VERIFY(edit->hasFocus());

    for (int i = 0; i < names.size(); ++i) {
        if (byKeys)
            QTest::keyClick(edit, Qt::Key_Down);
        else
            clickLine(w, i);
        QVERIFY(w.EntryShown);
        QCOMPARE(w.Label1[0]->text(), names[i]);
        QCOMPARE(edit->text(), w.Combo1->line(i));
        QCOMPARE(w.CurrentRow, qint16(ListLineRow(w.Combo1->line(i))));
        QCOMPARE(CurrentEntry.LastName + u',', names[i]);
        // The line shows from its first column, not highlighted, and the
        // keyboard stays in the list.
        QCOMPARE(edit->cursorPosition(), 0);
        QVERIFY(!edit->hasSelectedText());
        QVERIFY(edit->hasFocus());
        QVERIFY(w.StatusLabel->text().isEmpty());
    }
}

void TestTabsCard::cardShowsStoredTexts()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();

    clickTab(w, 26); // the entry without a last name
    clickLine(w, 0);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral(","));
    QCOMPARE(w.Label1[1]->text(), QStringLiteral("Nobody"));
    for (int i : {3, 4, 5})
        QCOMPARE(w.Label1[i]->text(), QStringLiteral("()"));

    clickTab(w, 11);
    clickLine(w, 0); // Lee
    const QStringList expected{"Lee,",
                               "Ann",
                               "Q",
                               "(617)555-0101",
                               "()",
                               "(617)555-0199",
                               "ann@example.com",
                               "12 Main Street",
                               "Flat 4",
                               "Boston",
                               "MA",
                               "02101"};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(w.Label1[i]->text(), expected[i]);
    QCOMPARE(w.Text1->toPlainText(), QStringLiteral("Met at the fair\nLikes tea"));
    QCOMPARE(w.Text1->document()->blockCount(), 2);
}

void TestTabsCard::cardShowsEveryLineBreak_data()
{
    // CR LF is the program's own line break; books written elsewhere hold
    // lone line feeds and carriage returns as well, each a break of its own.
    QTest::addColumn<QByteArray>("comments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo") << QStringList{"one", "two"};
    QTest::newRow("LF alone") << QByteArray("one\ntwo") << QStringList{"one", "two"};
    QTest::newRow("CR alone") << QByteArray("one\rtwo") << QStringList{"one", "two"};
    QTest::newRow("CR, then CR LF") << QByteArray("one\r\r\ntwo") << QStringList{"one", "", "two"};
    QTest::newRow("CR twice, then LF")
        << QByteArray("one\r\r\r\ntwo") << QStringList{"one", "", "", "two"};
    QTest::newRow("LF, then CR LF") << QByteArray("one\n\r\ntwo") << QStringList{"one", "", "two"};
    QTest::newRow("CR LF, then CR") << QByteArray("one\r\n\rtwo") << QStringList{"one", "", "two"};
}

void TestTabsCard::cardShowsEveryLineBreak()
{
    QFETCH(QByteArray, comments);
    QFETCH(QStringList, lines);
    FormFixture::Files book;
    book.data = recordBytes({"Lee", "Ann", "", "", "", "", "", "", "()", "()", "()", "", comments});
    book.hasData = true;
    FormFixture f(book);
    f.show();
    Form1& w = f.form();
    clickTab(w, 11);
    clickLine(w, 0);
    QVERIFY(w.EntryShown);
    QCOMPARE(w.Text1->document()->toRawText().split(QChar::ParagraphSeparator), lines);
}

void TestTabsCard::listShowsLineBreaksAsSpaces_data()
{
    // Sorted by comments, a line begins with their first 15 characters.
    QTest::addColumn<QByteArray>("comments");
    QTest::addColumn<QString>("shownStart");
    QTest::newRow("CR LF") << QByteArray("Call\r\nafter 6 pm") << "Call  after 6 p -- Ann Lee ";
    QTest::newRow("LF alone") << QByteArray("Call\nafter 6 pm") << "Call after 6 pm -- Ann Lee ";
    QTest::newRow("CR alone") << QByteArray("Call\rafter 6 pm") << "Call after 6 pm -- Ann Lee ";
    QTest::newRow("breaks only") << QByteArray("C\r\n\r\n") << "C     -- Ann Lee ";
}

void TestTabsCard::listShowsLineBreaksAsSpaces()
{
    QFETCH(QByteArray, comments);
    QFETCH(QString, shownStart);
    FormFixture::Files book = withSampleBook(settingsWith("sortkey", "6"));
    book.data =
        recordBytes({"Lee", "Ann", "", "", "", "", "", "", "(555)1234", "()", "()", "", comments});
    FormFixture f(book);
    f.show();
    Form1& w = f.form();
    clickTab(w, 2);
    QCOMPARE(w.Combo1->count(), 1);
    // The line keeps its breaks; the list shows each as a space, so the
    // telephone stays in columns 50-69.
    const QString line = w.Combo1->line(0);
    QVERIFY(line.startsWith(QString::fromLatin1(comments.left(15))));
    const QString shown = w.Combo1->list()->model()->index(0, 0).data(Qt::DisplayRole).toString();
    QVERIFY2(shown.startsWith(shownStart), qPrintable(shown));
    QCOMPARE(shown.size(), 100);
    QCOMPARE(shown.mid(49, 20), QStringLiteral("(555)1234").leftJustified(20));
    QVERIFY(!shown.contains(u'\r') && !shown.contains(u'\n'));
    clickLine(w, 0);
    QVERIFY(w.EntryShown);
    QCOMPARE(w.Label1[3]->text(), QStringLiteral("(555)1234"));
}

void TestTabsCard::refillGreysTheButtons()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    clickTab(w, 11);
    clickLine(w, 1);
    for (int b : {Form1::OpButton, Form1::CpButton, Form1::DelButton})
        QVERIFY(showsNormal(w, b));

    w.FillEntryList();
    QVERIFY(!w.EntryShown);
    QVERIFY(w.Label1[0]->text().isEmpty());
    QVERIFY(w.Text1->toPlainText().isEmpty());
    for (int b : {Form1::OpButton, Form1::CpButton, Form1::DelButton})
        QVERIFY(showsGreyed(w, b));

    clickLine(w, 0);
    clickTab(w, 11); // closing the tab greys them too
    for (int b : {Form1::OpButton, Form1::CpButton, Form1::DelButton})
        QVERIFY(showsGreyed(w, b));
}

// A refill with the lines the list shows already (the find dialog's second
// fill) leaves it as a refill with other lines does: nothing chosen, the edit
// field empty, the lines those of the tab.
void TestTabsCard::refillWithTheSameLines()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    FindText.clear();
    clickTab(w, 27);
    QStringList all;
    for (int i = 0; i < w.Combo1->count(); ++i)
        all << w.Combo1->line(i);
    QVERIFY(all.size() > 2);

    LineList* list = w.Combo1->list();
    for (const QString& text : {QString(), QStringLiteral("L"), QString()}) {
        clickLine(w, 1);
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(!w.Combo1->text().isEmpty());
        const QStringList before = [&] {
            QStringList l;
            for (int i = 0; i < w.Combo1->count(); ++i)
                l << w.Combo1->line(i);
            return l;
        }();

        FindText = text;
        w.FillEntryList();
        QStringList lines;
        for (int i = 0; i < w.Combo1->count(); ++i)
            lines << w.Combo1->line(i);
        if (text.isEmpty()) {
            QCOMPARE(lines, all);
        } else {
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines != before);
        }
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
        QVERIFY(w.Combo1->text().isEmpty());
        QVERIFY(!w.EntryShown);
        QCOMPARE(w.Label6->text(), QStringLiteral(" %1 entries").arg(lines.size()));
    }
    FindText.clear();
}

void TestTabsCard::searchTabListsMatches()
{
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    FindText = QStringLiteral("L"); // first or last name holds an "l"
    clickTab(w, 27);
    QStringList names;
    for (int i = 0; i < w.Combo1->count(); ++i)
        names << w.Combo1->line(i).left(10).trimmed();
    QCOMPARE(names, (QStringList{"Lee, Ann", "Long, Carl"}));
    FindText.clear();
}

void TestTabsCard::cardScreenshot()
{
    // Not a check: a picture of the card for people to look at.
    FormFixture f(withSampleBook());
    f.show();
    Form1& w = f.form();
    clickTab(w, 11);
    clickLine(w, 0);
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    w.grab().save(dir + QStringLiteral("/card.png"));
}

QTEST_MAIN(TestTabsCard)
#include "tst_tabscard.moc"
