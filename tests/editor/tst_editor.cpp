#include "editor/form2.h"
#include "entryfixture.h"
#include "filesizelimit.h"
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "modal.h"
#include "platform/widgets/textbox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using MessageBox::Answer;

namespace {

const QByteArray Lee = recordBytes({"Lee", "Ann", "Q", "12 Main Street", "", "Boston", "MA",
                                    "02101", "(617)555-0101", "()", "()", "", "Likes tea"});
const QByteArray Long =
    recordBytes({"Long", "Carl", "", "", "", "", "", "", "(312)555-0000", "()", "()"});
const QByteArray Adams = recordBytes({"Adams", "Bob", "", "", "", "", "", "", "()", "()", "()"});

FormFixture::Files bookOf(const QByteArray& data)
{
    FormFixture::Files f;
    f.data = data;
    f.hasData = true;
    return f;
}

// The field of the record that box `i` of the editor fills (both boxes of a
// telephone fill the same).
constexpr int FieldOfBox[16] = {-1, 1, 0, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11};

// The record an editor gives when only box `box` holds `text`.
QByteArray recordWithBox(int box, const QByteArray& text)
{
    QList<QByteArray> fields{"", "", "", "", "", "", "", "", "()", "()", "()", "", ""};
    QByteArray& field = fields[FieldOfBox[box]];
    if (box >= 9 && box <= 14)
        field = box % 2 ? "(" + text + ")" : "()" + text;
    else
        field = text;
    return recordBytes(fields);
}

Form2* editorOf(QWidget* modal)
{
    auto* editor = qobject_cast<Form2*>(modal);
    if (!editor)
        qWarning("the modal window is not the editor");
    return editor;
}

} // namespace

class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }

    void splitTelephone_data();
    void splitTelephone();
    void typingAndPastingIsCut_data();
    void typingAndPastingIsCut();
    void openAndOkKeepsEveryText_data();
    void openAndOkKeepsEveryText();
    void changedTelephoneBoxesAreJoined_data();
    void changedTelephoneBoxesAreJoined();
    void commentsTooLongTellsBytes_data();
    void commentsTooLongTellsBytes();
    void altWithALetterTypesNothing();
    void addEntry();
    void addAnother();
    void allEmptyEntry();
    void changeEntryMovesItToTheEnd();
    void noToSaveChangesKeepsTheEditor();
    void delete__data();
    void delete_();
    void commentsPanel();
    void commentsPanelShowsEveryLineBreak_data();
    void commentsPanelShowsEveryLineBreak();
    void commentsStoredWithCrLf();
    void enterAndEsc();
    void refusedTexts_data();
    void refusedTexts();
    void refusedTextGetsTheFocus_data();
    void refusedTextGetsTheFocus();
    void fullIndex();
    void unwritableDataFile();
    void failedRemovalAfterAppend();
    void screenshots();
};

void TestEditor::splitTelephone_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("number");
    QTest::newRow("()") << "()"
                        << ""
                        << "";
    QTest::newRow("no area code") << "()555-0100"
                                  << ""
                                  << "555-0100";
    QTest::newRow("two digits") << "(55)123"
                                << "55"
                                << "123";
    QTest::newRow("full") << "(555)555-0100"
                          << "555"
                          << "555-0100";
    QTest::newRow("area code of four, from elsewhere") << "(1234)5678"
                                                       << "1234"
                                                       << "5678";
    QTest::newRow("brackets in the boxes") << "((1))2"
                                           << "(1"
                                           << ")2";
    // Texts the boxes cannot give back: every character is shown.
    QTest::newRow("no closing bracket") << "(5551234"
                                        << "555"
                                        << "1234";
    QTest::newRow("only the area code") << "(617"
                                        << "617"
                                        << "";
    QTest::newRow("no brackets") << "5550100"
                                 << ""
                                 << "5550100";
    QTest::newRow("no opening bracket") << "617)"
                                        << ""
                                        << "617)";
    QTest::newRow("empty text") << ""
                                << ""
                                << "";
}

void TestEditor::splitTelephone()
{
    QFETCH(QString, stored);
    QFETCH(QString, area);
    QFETCH(QString, number);
    QString a, n;
    const bool whole = SplitTelephone(stored, &a, &n);
    QCOMPARE(a, area);
    QCOMPARE(n, number);
    QCOMPARE(whole, u'(' + a + u')' + n == stored);
}

void TestEditor::typingAndPastingIsCut_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<bool>("paste"); // else typed
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");

    const QString sixty = QStringLiteral("abcdefghij").repeated(6);
    const QString fifty = sixty.left(50);
    QTest::newRow("first name typed") << 1 << false << sixty << fifty;
    QTest::newRow("first name pasted") << 1 << true << sixty << fifty;
    QTest::newRow("last name typed") << 2 << false << sixty << fifty;
    QTest::newRow("last name pasted") << 2 << true << sixty << fifty;
    QTest::newRow("state pasted") << 7 << true << "ABCDE"
                                  << "ABC";
    QTest::newRow("zip code typed") << 8 << false << "021010000001"
                                    << "02101000000";
    QTest::newRow("tel 1 area code typed") << 9 << false << "1234"
                                           << "123";
    QTest::newRow("tel 1 number pasted") << 10 << true << "555-0100 555-0101 555-0102"
                                         << "555-0100 555-0101 55";
    QTest::newRow("fax area code pasted") << 13 << true << "1234"
                                          << "123";
    QTest::newRow("last name: lines pasted") << 2 << true << "Multi\nLine\r\nName"
                                             << "Multi";
    QTest::newRow("e-mail: lines pasted") << 15 << true << "a@b.org\r\nc@d.org"
                                          << "a@b.org";
}

void TestEditor::typingAndPastingIsCut()
{
    QFETCH(int, box);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, kept);
    FormFixture f;
    f.show();
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::Yes)
        .question("Do you wish to add another entry?", "New Entry", Answer::No);
    QString shown;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        TextBox* edit = e->Text[box];
        edit->setFocus();
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(edit, input);
        }
        shown = edit->text();
        e->Command1->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QCOMPARE(shown, kept);
    QCOMPARE(readBytes(DataFileName()), recordWithBox(box, kept.toLatin1()));
}

void TestEditor::openAndOkKeepsEveryText_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("throughPanel"); // the comments panel opened and closed with OK

    // Telephone texts, each in all three telephone fields.
    for (const char* tel : {"()", "(617)5550100", "(1234)5678", "5550100", "(617", "617)", "((1))2",
                            "(", "", "(12)", "()5550100"}) {
        QTest::addRow("telephone %s", tel)
            << recordBytes({"Lee", "Ann", "", "", "", "", "", "", tel, tel, tel}) << false;
    }
    // Texts longer than their boxes take.
    const QByteArray sixty = QByteArray("abcdefghij").repeated(6);
    QTest::newRow("longer than the boxes")
        << recordBytes({sixty, sixty, "ABCDEFG", QByteArray(300, 'a'), sixty, sixty, "ABCD",
                        "021010000001", "(617)555-0100 555-0101 555", "()", "()", sixty, "c"})
        << false;
    QTest::newRow("line breaks in one-line fields")
        << recordBytes({"Multi\nLine\r\nName", "a\rb", "", "12 Main\r\nStreet", "", "", "", "",
                        "(617)555\n0100", "()", "()"})
        << false;
    QTest::newRow("blanks and a no-break space")
        << recordBytes({" Lee ", "Ann\xa0Marie", "", "", "", "  ", "", "", "()", "()", "()", "\t"})
        << false;
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    QTest::newRow("every byte") << recordBytes({"Lee", everyByte, "", everyByte, "", "", "", "",
                                                "(617)" + everyByte, "()", "()", everyByte,
                                                everyByte})
                                << false;
    // Comments the panel shows differently from how they are stored.
    const QByteArray comments[] = {
        everyByte,           "line\nfeed only",       "carriage\rreturn only",
        "no-break\xa0space", "ends with a break\r\n", QByteArray(32767, 'c')};
    for (const QByteArray& c : comments) {
        for (bool panel : {false, true}) {
            QTest::addRow("comments \"%s\"%s", c.left(20).constData(),
                          panel ? ", panel opened" : "")
                << recordBytes({"Lee", "", "", "", "", "", "", "", "()", "()", "()", "", c})
                << panel;
        }
    }
}

void TestEditor::openAndOkKeepsEveryText()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, throughPanel);
    FormFixture f(bookOf(record));
    f.show();
    Form1& w = f.form();
    QCOMPARE(EntryCount, qint16(1));
    w.GatherTab(qint16(TabOfSortKey(EntryIndex[1].SortKey)));
    QCOMPARE(w.Combo1->count(), 1);
    LineList* list = w.Combo1->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRowRect(0).center());
    QVERIFY(w.EntryShown);
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes);
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        if (throughPanel) {
            e->Command3->click();
            e->Command5->click();
        }
        e->Command1->click();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(DataFileName()), record);
}

void TestEditor::changedTelephoneBoxesAreJoined_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("box");       // 9 area code, 10 number of Tel 1
    QTest::addColumn<QString>("typed"); // in place of the box's text
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no brackets, area code typed")
        << QByteArray("5550100") << 9 << "617" << QByteArray("(617)5550100");
    QTest::newRow("area code only, number typed")
        << QByteArray("(617") << 10 << "5550100" << QByteArray("(617)5550100");
    QTest::newRow("area code of four, number changed")
        << QByteArray("(1234)5678") << 10 << "5679" << QByteArray("(1234)5679");
    QTest::newRow("changed back: kept as stored")
        << QByteArray("5550100") << 10 << "5550100" << QByteArray("5550100");
    QTest::newRow("plain text, cleared")
        << QByteArray("(617)5550100") << 10 << "" << QByteArray("(617)");
}

void TestEditor::changedTelephoneBoxesAreJoined()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    FormFixture f(bookOf(recordBytes({"Lee", "", "", "", "", "", "", "", stored, "()", "()"})));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes);
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        TextBox* edit = e->Text[box];
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        e->Command1->click();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(DataFileName()),
             recordBytes({"Lee", "", "", "", "", "", "", "", expected, "()", "()"}));
}

void TestEditor::commentsTooLongTellsBytes_data()
{
    QTest::addColumn<int>("lineLength"); // characters before each line feed
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("told"); // empty: stored
    // 39,600 characters pasted in 400 lines of 98 and a line feed.
    QTest::newRow("39600 pasted in 400 lines")
        << 98 << 400
        << QStringList{"40000 bytes", "39200 characters", "400 line breaks", "32767 bytes",
                       "at least 7233 bytes"};
    QTest::newRow("one line break")
        << 32766 << 1
        << QStringList{"32768 bytes", "32766 characters", "1 line break)", "at least 1 byte."};
    QTest::newRow("just fits: 32765 and one break") << 32765 << 1 << QStringList{};
}

void TestEditor::commentsTooLongTellsBytes()
{
    QFETCH(int, lineLength);
    QFETCH(int, lines);
    QFETCH(QStringList, told);
    FormFixture f;
    f.show();
    ScriptedBoxes boxes;
    if (!told.isEmpty())
        boxes.message("too long");
    QString kept;
    bool panelStayed = false;
    const QString line = QString(lineLength, u'c') + u'\n';
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Command3->click();
        QGuiApplication::clipboard()->setText(line.repeated(lines));
        QTest::keyClick(e->Text17, Qt::Key_V, Qt::ControlModifier);
        e->Command5->click();
        panelStayed = e->Frame1->isVisible();
        kept = e->Text16;
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    for (const QString& part : told)
        QVERIFY2(boxes.asked().value(0).contains(part), qPrintable(boxes.asked().value(0)));
    QCOMPARE(panelStayed, !told.isEmpty());
    QCOMPARE(kept, told.isEmpty()
                       ? QString(line).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
                       : QString());
}

void TestEditor::altWithALetterTypesNothing()
{
    FormFixture f(bookOf(Lee));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    ScriptedBoxes boxes;
    QStringList typed;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e));
        for (int i = 1; i <= 15; ++i) {
            e->Text[i]->setFocus();
            e->Text[i]->end(false);
            QTest::keyClick(e->Text[i], Qt::Key_Q, Qt::AltModifier);
            typed << e->Text[i]->text();
        }
        e->Command3->click();
        e->Text17->moveCursor(QTextCursor::End);
        QTest::keyClick(e->Text17, Qt::Key_Q, Qt::AltModifier);
        QTest::keyClick(e->Text17, Qt::Key_Q);
        typed << e->Text17->toPlainText();
        e->Command4->click();
        e->Command2->click();
    });
    w.mnuFile_Click(1);
    QCOMPARE(typed, (QStringList{"Ann", "Lee", "Q", "12 Main Street", "", "Boston", "MA", "02101",
                                 "617", "555-0101", "", "", "", "", "", "Likes teaq"}));

    // The main window's list field: Alt+Q types nothing, Alt+F is the File menu.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QLineEdit* field = w.Combo1->editField();
    field->setFocus();
    const QString before = field->text();
    QTest::keyClick(field, Qt::Key_Q, Qt::AltModifier);
    QCOMPARE(field->text(), before);
    QTest::keyClick(field, Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(w.FileMenu));
    w.FileMenu->close();
    QCOMPARE(field->text(), before);
}

void TestEditor::addEntry()
{
    FormFixture f(bookOf(Lee + Long));
    f.show();
    Form1& w = f.form();
    w.GatherTab(25); // tab Z
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::Yes)
        .question("Do you wish to add another entry?", "New Entry", Answer::No);
    bool checked = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        QCOMPARE(e->windowTitle(), QStringLiteral("New Entry"));
        QCOMPARE(e->Label12->text(), QStringLiteral("Entry #3"));
        QVERIFY(e->Image1->isVisibleTo(e));
        QVERIFY(!e->Image2->isVisibleTo(e));
        QVERIFY(!w.isEnabled());
        e->Text[2]->setText("Zed");
        e->Text[1]->setText("Zoe");
        e->Text[9]->setText("212");
        e->Text[10]->setText("555-0000");
        checked = true;
        e->Command1->click();
    });
    w.mnuFile_Click(0);
    QVERIFY(checked);
    boxes.verifyAllAsked();
    QVERIFY(w.isEnabled());
    QCOMPARE(readBytes(DataFileName()),
             Lee + Long +
                 recordBytes({"Zed", "Zoe", "", "", "", "", "", "", "(212)555-0000", "()", "()"}));
    QCOMPARE(EntryCount, qint16(3));
    QVERIFY(!w.EntryShown);
    QCOMPARE(w.Combo1->count(), 1); // the open tab was refilled
    QVERIFY(w.Label1[0]->text().isEmpty());
}

void TestEditor::addAnother()
{
    FormFixture f(bookOf(Lee));
    f.show();
    Form1& w = f.form();
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::Yes)
        .question("Do you wish to add another entry?", "New Entry", Answer::Yes);
    QString secondNumber;
    bool secondEmpty = false;
    bool mainDisabled = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        QCOMPARE(e->Label12->text(), QStringLiteral("Entry #2"));
        e->Text[2]->setText("First");
        e->Command1->click();
    });
    // The second editor opens after the first has gone.
    QTimer::singleShot(0, [&] {
        onNextModal([&](QWidget* modal) {
            Form2* e = editorOf(modal);
            secondNumber = e->Label12->text();
            secondEmpty = true;
            for (int i = 1; i <= 15; ++i)
                secondEmpty = secondEmpty && e->Text[i]->text().isEmpty();
            secondEmpty = secondEmpty && e->Text16.isEmpty();
            mainDisabled = !w.isEnabled();
            e->Command2->click();
        });
    });
    w.mnuFile_Click(0);
    boxes.verifyAllAsked();
    QCOMPARE(secondNumber, QStringLiteral("Entry #3"));
    QVERIFY(secondEmpty);
    QVERIFY(mainDisabled);
    QVERIFY(w.isEnabled());
    QCOMPARE(EntryCount, qint16(2));
}

void TestEditor::allEmptyEntry()
{
    FormFixture f;
    f.show();
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::Yes)
        .question("Do you wish to add another entry?", "New Entry", Answer::No);
    onNextModal([](QWidget* modal) { editorOf(modal)->Command1->click(); });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(DataFileName()),
             recordBytes({"", "", "", "", "", "", "", "", "()", "()", "()", "", ""}));
}

void TestEditor::changeEntryMovesItToTheEnd()
{
    FormFixture f(bookOf(Adams + Lee + Long));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    QCOMPARE(w.CurrentRow, qint16(2));
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes);
    QStringList shown;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        QCOMPARE(e->windowTitle(), QStringLiteral("Open Entry"));
        QCOMPARE(e->Label12->text(), QStringLiteral("Entry #2"));
        QVERIFY(e->Image2->isVisibleTo(e));
        for (int i = 1; i <= 15; ++i)
            shown << e->Text[i]->text();
        shown << e->Text16;
        e->Text[1]->setText("Anne");
        e->Command1->click();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QCOMPARE(shown, (QStringList{"Ann", "Lee", "Q", "12 Main Street", "", "Boston", "MA", "02101",
                                 "617", "555-0101", "", "", "", "", "", "Likes tea"}));
    const QByteArray changed =
        recordBytes({"Lee", "Anne", "Q", "12 Main Street", "", "Boston", "MA", "02101",
                     "(617)555-0101", "()", "()", "", "Likes tea"});
    QCOMPARE(readBytes(DataFileName()), Adams + Long + changed);
    QCOMPARE(EntryCount, qint16(3));
    QCOMPARE(EntryIndex[2].LastName, QStringLiteral("Long"));
    QCOMPARE(EntryIndex[3].FirstName, QStringLiteral("Anne"));
    QVERIFY(!w.EntryShown);
    QVERIFY(!QFileInfo::exists(TempFileName()));
}

void TestEditor::noToSaveChangesKeepsTheEditor()
{
    FormFixture f(bookOf(Lee));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::No);
    bool stillOpen = false;
    QString kept;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text[6]->setText("Salem");
        e->Command1->click();
        stillOpen = e->isVisible();
        kept = e->Text[6]->text();
        e->Command2->click(); // Cancel stores nothing and asks nothing
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QVERIFY(stillOpen);
    QCOMPARE(kept, QStringLiteral("Salem"));
    QCOMPARE(readBytes(DataFileName()), Lee);
    QVERIFY(w.EntryShown); // nothing was refilled
}

void TestEditor::delete__data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestEditor::delete_()
{
    QFETCH(bool, yes);
    FormFixture f(bookOf(Adams + Lee + Long));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    ScriptedBoxes boxes;
    boxes.question("Are you sure you want to delete this entry?", "Delete Entry",
                   yes ? Answer::Yes : Answer::No);
    w.mnuFile_Click(2);
    boxes.verifyAllAsked();
    QCOMPARE(readBytes(DataFileName()), yes ? Adams + Long : Adams + Lee + Long);
    QCOMPARE(w.EntryShown, !yes);
    QCOMPARE(w.Label1[0]->text(), yes ? QString() : QStringLiteral("Lee,"));
    QCOMPARE(w.Combo1->count(), yes ? 1 : 2);
}

void TestEditor::commentsPanel()
{
    FormFixture f;
    f.show();
    QStringList seen;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text16 = "old\r\nline";
        e->Command3->click();
        seen << e->Text17->toPlainText();
        QVERIFY(e->Frame1->isVisible());
        QVERIFY(!e->Command1->isDefault());
        QVERIFY(e->Text17->hasFocus() || !e->isActiveWindow());
        e->Text17->setPlainText("dropped");
        e->Command4->click(); // Cancel: the panel's edit is dropped
        seen << e->Text16;
        QVERIFY(!e->Frame1->isVisible());
        QVERIFY(e->Command1->isDefault());
        e->Command3->click();
        e->Text17->setPlainText("kept\nsecond");
        e->Command5->click(); // OK: taken, with CR LF
        seen << e->Text16;
        e->Command2->click(); // and Cancel of the editor stores nothing
    });
    f.form().mnuFile_Click(0);
    QCOMPARE(seen, (QStringList{"old\nline", "old\r\nline", "kept\r\nsecond"}));
    QCOMPARE(readBytes(DataFileName()), QByteArray());
}

void TestEditor::commentsPanelShowsEveryLineBreak_data()
{
    // Books written elsewhere hold lone line feeds and carriage returns as
    // well as CR LF, each a break of its own.
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << "one\r\ntwo" << QStringList{"one", "two"};
    QTest::newRow("LF alone") << "one\ntwo" << QStringList{"one", "two"};
    QTest::newRow("CR alone") << "one\rtwo" << QStringList{"one", "two"};
    QTest::newRow("CR, then CR LF") << "one\r\r\ntwo" << QStringList{"one", "", "two"};
    QTest::newRow("CR LF, then CR") << "one\r\n\rtwo" << QStringList{"one", "", "two"};
}

void TestEditor::commentsPanelShowsEveryLineBreak()
{
    QFETCH(QString, comments);
    QFETCH(QStringList, lines);
    FormFixture f;
    f.show();
    QStringList shown;
    QString kept;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text16 = comments;
        e->Command3->click();
        shown = e->Text17->document()->toRawText().split(QChar::ParagraphSeparator);
        e->Command5->click(); // left as shown: the stored text stays
        kept = e->Text16;
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    QCOMPARE(shown, lines);
    QCOMPARE(kept, comments);
}

void TestEditor::commentsStoredWithCrLf()
{
    FormFixture f(bookOf(Long));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Long");
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes);
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Command3->click();
        e->Text17->setPlainText("one\ntwo\nthree");
        e->Command5->click();
        e->Command1->click();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QVERIFY(readBytes(DataFileName()).endsWith(QByteArray("\x0f\x00one\r\ntwo\r\nthree", 17)));

    showEntry(w, 11, "Long");
    QCOMPARE(w.Text1->document()->blockCount(), 3);
    QString panel;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Command3->click();
        panel = e->Text17->toPlainText();
        e->Command4->click();
        e->Command2->click();
    });
    w.mnuFile_Click(1);
    QCOMPARE(panel, QStringLiteral("one\ntwo\nthree"));
}

void TestEditor::enterAndEsc()
{
    FormFixture f;
    f.show();
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::No);
    bool escKeptEditor = false, escClosedPanel = false, enterNewLine = false, closeRefused = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        QTest::keyClick(e->Text[1], Qt::Key_Escape);
        escKeptEditor = e->isVisible();
        closeRefused = !e->close() && e->isVisible(); // the window manager's close
        e->Command3->click();
        QTest::keyClicks(e->Text17, "a");
        QTest::keyClick(e->Text17, Qt::Key_Return);
        QTest::keyClicks(e->Text17, "b");
        enterNewLine = e->Text17->toPlainText() == QLatin1String("a\nb") && boxes.asked().isEmpty();
        QTest::keyClick(e->Text17, Qt::Key_Escape);
        escClosedPanel = !e->Frame1->isVisible() && e->isVisible();
        QTest::keyClick(e->Text[1], Qt::Key_Return); // presses OK: asks, No keeps it
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QVERIFY(escKeptEditor);
    QVERIFY(closeRefused);
    QVERIFY(enterNewLine);
    QVERIFY(escClosedPanel);
}

void TestEditor::refusedTexts_data()
{
    QTest::addColumn<int>("box"); // 0: comments
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("not in the code page") << 2 << QString::fromUtf8("\xc5\x81ukasz") << "last name";
    QTest::newRow("e-mail") << 15
                            << QString::fromUtf8("a\xe2\x86\x92"
                                                 "b")
                            << "e-mail";
    QTest::newRow("comments too long") << 0 << QString(40000, u'c') << "comments";
}

void TestEditor::refusedTexts()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, named);
    FormFixture f(bookOf(Lee));
    f.show();
    ScriptedBoxes boxes;
    boxes.message(named);
    bool stayed = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        if (box == 0) {
            e->Command3->click();
            e->Text17->setPlainText(text);
            e->Command5->click(); // refused where it was typed: the panel stays
            stayed = e->Frame1->isVisible() && e->Text17->toPlainText() == text;
            e->Command4->click();
        } else {
            e->Text[box]->setText(text);
            e->Command1->click();
            stayed = e->isVisible() && e->Text[box]->text() == text;
        }
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QVERIFY(stayed);
    QCOMPARE(readBytes(DataFileName()), Lee);
}

void TestEditor::refusedTextGetsTheFocus_data()
{
    QTest::addColumn<int>("box"); // 0: the comments panel
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focusBefore"); // the control that has the focus at OK
    QTest::addColumn<QString>("selected");    // what is selected once the message is answered
    const QString lukasz = QString::fromUtf8("\xc5\x81ukasz");
    QTest::newRow("last name, from the middle initial") << 2 << lukasz << "Text3" << lukasz;
    QTest::newRow("last name, from the first name") << 2 << lukasz << "Text1" << lukasz;
    QTest::newRow("e-mail, from the OK button") << 15 << QString::fromUtf8("a\xe2\x86\x92")
                                                << "Command1" << QString::fromUtf8("a\xe2\x86\x92");
    QTest::newRow("comments, the character selected")
        << 0 << QString::fromUtf8("Call\nafter \xe2\x86\x92 six") << "Command5"
        << QString::fromUtf8("\xe2\x86\x92");
    QTest::newRow("comments too long") << 0 << QString(40000, u'c') << "Command5" << QString();
}

void TestEditor::refusedTextGetsTheFocus()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, focusBefore);
    QFETCH(QString, selected);
    FormFixture f(bookOf(Lee));
    f.show();
    ScriptedBoxes boxes;
    boxes.message(box == 0 ? QStringLiteral("comments") : QStringLiteral("holds the character"));
    QString focused, selection;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        if (box == 0) {
            e->Command3->click();
            e->Text17->setPlainText(text);
        } else {
            e->Text[box]->setText(text);
        }
        e->findChild<QWidget*>(focusBefore)->setFocus();
        (box == 0 ? e->Command5 : e->Command1)->click();
        focused = e->focusWidget() ? e->focusWidget()->objectName() : QString();
        selection =
            box == 0 ? e->Text17->textCursor().selectedText() : e->Text[box]->selectedText();
        if (box == 0)
            e->Command4->click();
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QCOMPARE(focused, box == 0 ? QStringLiteral("Text17") : QStringLiteral("Text%1").arg(box));
    QCOMPARE(selection, selected);
}

void TestEditor::fullIndex()
{
    // 3061 records: the last lies behind the index's end.
    const QByteArray book = numberedBook(MaxEntries + 1);
    FormFixture f(bookOf(book));
    f.show();
    Form1& w = f.form();
    QCOMPARE(EntryCount, qint16(MaxEntries));

    ScriptedBoxes refusal;
    refusal.message("full");
    w.mnuFile_Click(0); // no editor opens
    refusal.verifyAllAsked();
    QCOMPARE(readBytes(DataFileName()), book);

    // Changing an entry still works, loses none of the others and stays
    // listed: it goes behind the last listed record, not behind the 3061st.
    showEntry(w, 11, "Last1, ");
    QCOMPARE(w.CurrentRow, qint16(1));
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes);
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text[1]->setText("Changed");
        e->Command1->click();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    const QByteArray first = numberedRecord(1);
    QByteArray changed = recordBytes({"Last1", "Changed", "", "Street 1", "", "Town", "ST", "01",
                                      "(01)555-1", "()", "()", "", "c"});
    const QByteArray last = numberedRecord(MaxEntries + 1);
    QCOMPARE(readBytes(DataFileName()),
             book.mid(first.size(), book.size() - first.size() - last.size()) + changed + last);
    QCOMPARE(EntryCount, qint16(MaxEntries));
    QCOMPARE(EntryIndex[MaxEntries].FirstName, QStringLiteral("Changed"));
    QCOMPARE(UnlistedRecords, 1);
}

void TestEditor::unwritableDataFile()
{
    FormFixture f(bookOf(Lee));
    f.show();
    ScriptedBoxes boxes;
    boxes.question("Add this new entry?", "New Entry", Answer::Yes).message("could not be written");
    bool stayed = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text[2]->setText("Nobody");
        {
            FileSizeLimit full(rlim_t(Lee.size())); // the disk is full
            e->Command1->click();
        }
        stayed = e->isVisible() && e->Text[2]->text() == QLatin1String("Nobody");
        e->Command2->click();
    });
    f.form().mnuFile_Click(0);
    boxes.verifyAllAsked();
    QVERIFY(stayed);
    QCOMPARE(readBytes(DataFileName()), Lee);
}

void TestEditor::failedRemovalAfterAppend()
{
    FormFixture f(bookOf(Lee + Long));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    // The temporary file cannot be made (a folder that holds a file is in
    // the way), so the old version cannot be removed.
    QVERIFY(QDir().mkdir(TempFileName()));
    writeBytes(TempFileName() + QStringLiteral("/kept"), "kept");
    ScriptedBoxes boxes;
    boxes.question("Save changes?", "Open Entry", Answer::Yes).message("holds both");
    bool closed = false;
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->Text[1]->setText("Anne");
        e->Command1->click();
        closed = !e->isVisible();
    });
    w.mnuFile_Click(1);
    boxes.verifyAllAsked();
    QVERIFY(closed);
    const QByteArray changed =
        recordBytes({"Lee", "Anne", "Q", "12 Main Street", "", "Boston", "MA", "02101",
                     "(617)555-0101", "()", "()", "", "Likes tea"});
    QCOMPARE(readBytes(DataFileName()), Lee + Long + changed);
    QCOMPARE(EntryCount, qint16(3));
    // Both versions are listed.
    const QStringList lines = w.listLines();
    QVERIFY2(lines.filter(QStringLiteral("Lee, Anne")).size() == 1 &&
                 lines.filter(QStringLiteral("Lee, ")).size() == 2,
             qPrintable(lines.join(u'\n')));
}

void TestEditor::screenshots()
{
    // Not a check: pictures of the editor for people to look at.
    FormFixture f(bookOf(Lee));
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, "Lee");
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    onNextModal([&](QWidget* modal) {
        Form2* e = editorOf(modal);
        e->grab().save(dir + QStringLiteral("/editor.png"));
        e->Command3->click();
        e->grab().save(dir + QStringLiteral("/editor-comments.png"));
        e->Command4->click();
        e->Command2->click();
    });
    w.mnuFile_Click(1);
}

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
