#include "editor/form2.h"
#include "entryfixture.h"
#include "formfixture.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "modal.h"
#include "platform/widgets/textbox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <cstdio>

// The book changed behind the window's back, by another copy of the program
// sharing the folder, while an entry was on the card: Delete and OK in the
// editor change nothing, say so once, and show the book as it now is.

using MessageBox::Answer;

namespace {

const QByteArray Adams = recordBytes({"Adams", "Bob", "", "", "", "", "", "", "()", "()", "()"});
const QByteArray Lee = recordBytes(
    {"Lee", "Ann", "Q", "", "", "Boston", "MA", "", "(617)555-0101", "()", "()", "", "Likes tea"});
const QByteArray Long =
    recordBytes({"Long", "Carl", "", "", "", "", "", "", "(312)555-0000", "()", "()"});
// What the other copy put in, ahead of Lee: Lee's row is now another's.
const QByteArray Lamb = recordBytes({"Lamb", "Charles", "", "", "", "", "", "", "()", "()", "()"});

// The other copy's book, written as it writes one: whole, then renamed over.
void replaceElsewhere(const QByteArray& data)
{
    const QString tmp = DataFileName() + QStringLiteral(".other");
    writeBytes(tmp, data);
    QCOMPARE(std::rename(QFile::encodeName(tmp).constData(),
                         QFile::encodeName(DataFileName()).constData()),
             0);
}

QStringList lines(Form1& w)
{
    QStringList out;
    for (int i = 0; i < w.Combo1->count(); ++i)
        out << w.Combo1->line(i).left(20).trimmed();
    return out;
}

} // namespace

class TestChangedElsewhere : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }
    void action_data();
    void action();
};

void TestChangedElsewhere::action_data()
{
    QTest::addColumn<int>("command");  // File command: 0 New, 1 Open, 2 Delete
    QTest::addColumn<QString>("told"); // the start of the one message, or none
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("delete") << 2 << "The entry was not deleted: the phone book"
                            << Adams + Lamb + Lee + Long;
    QTest::newRow("change") << 1 << "Your changes were not saved: the phone book"
                            << Adams + Lamb + Lee + Long;
    // A new entry goes at the end of whatever the book now is.
    QTest::newRow("add") << 0 << ""
                         << Adams + Lamb + Lee + Long +
                                recordBytes({"Zed", "", "", "", "", "", "", "", "()", "()", "()"});
}

void TestChangedElsewhere::action()
{
    QFETCH(int, command);
    QFETCH(QString, told);
    QFETCH(QByteArray, after);
    FormFixture::Files files;
    files.data = Adams + Lee + Long;
    files.hasData = true;
    FormFixture f(files);
    f.show();
    Form1& w = f.form();
    showEntry(w, 11, QStringLiteral("Lee"));
    QCOMPARE(w.CurrentRow, qint16(2));

    ScriptedBoxes boxes;
    if (command == 2) {
        replaceElsewhere(Adams + Lamb + Lee + Long);
        boxes.question("Are you sure you want to delete this entry?", "Delete Entry", Answer::Yes);
    } else {
        boxes.question(command == 0 ? "Add this new entry?" : "Save changes?",
                       command == 0 ? "New Entry" : "Open Entry", Answer::Yes);
    }
    if (!told.isEmpty())
        boxes.message(told);
    else
        boxes.question("Do you wish to add another entry?", "New Entry", Answer::No);
    bool closed = false;
    if (command != 2) {
        onNextModal([&](QWidget* modal) {
            auto* e = qobject_cast<Form2*>(modal);
            QVERIFY(e);
            // The other copy writes while the editor is open.
            replaceElsewhere(Adams + Lamb + Lee + Long);
            if (command == 0)
                e->Text[2]->setText(QStringLiteral("Zed"));
            else
                e->Text[1]->setText(QStringLiteral("Anne"));
            e->Command1->click();
            closed = !e->isVisible();
        });
    }
    w.mnuFile_Click(command);
    boxes.verifyAllAsked();
    if (command != 2)
        QVERIFY(closed);
    QCOMPARE(readBytes(DataFileName()), after);
    if (!told.isEmpty()) {
        QVERIFY2(boxes.asked().last().contains("The list now shows the phone book as it is"),
                 qPrintable(boxes.asked().last()));
        QVERIFY2(boxes.asked().last().contains(DataFileName()), qPrintable(boxes.asked().last()));
    }
    // The open tab shows the book as it is, with Lee at its new row.
    QVERIFY(!w.EntryShown);
    QCOMPARE(lines(w), (QStringList{"Lamb, Charles", "Lee, Ann", "Long, Carl"}));
    QCOMPARE(EntryIndex[3].LastName, QStringLiteral("Lee"));
    for (int i = 0; i < w.Combo1->count(); ++i) {
        const int row = ListLineRow(w.Combo1->line(i));
        QCOMPARE(w.Combo1->line(i), ListLine(EntryIndex[row], row, qbsettings::sortkey));
    }
    QVERIFY(w.isEnabled());
}

QTEST_MAIN(TestChangedElsewhere)
#include "tst_changedelsewhere.moc"
