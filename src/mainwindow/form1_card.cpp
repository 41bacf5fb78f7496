// The card of the main window: the entry of the chosen list line.
#include "mainwindow/form1.h"

#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/listline.h"
#include "platform/widgets/messagebox.h"
#include "storage/entrystore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

void Form1::Combo1_Click()
{
    Combo1->repaint();
    QCoreApplication::processEvents();
    // The focus goes to the hidden box and straight back, which puts the
    // caret at the start of the edit field with nothing selected.
    Text2->setFocus();
    Combo1->setFocus();
    Combo1_GotFocus();
    ShowEntry();
}

void Form1::ShowEntry()
{
    const int row = ListLineRow(Combo1->text());
    if (row < 1 || row > EntryCount)
        return;
    EntryShown = true;
    ShowTip(QStringLiteral("Retrieving record..."));
    const StoreResult read = ReadEntryAt(EntryIndex[row].Offset);
    if (!read) {
        // Neither the entry before nor a part of this one stays on the card.
        EntryShown = false;
        clearCard();
        ShowTip(QString());
        ShowEntryButtons();
        TellReadFailure(read);
        return;
    }
    CurrentRow = qint16(row);

    const EntryRecord& e = CurrentEntry;
    Label1[0]->setText(e.LastName + u',');
    Label1[1]->setText(e.FirstName);
    Label1[2]->setText(e.MiddleInitial);
    Label1[3]->setText(e.Tel1);
    Label1[4]->setText(e.Tel2);
    Label1[5]->setText(e.FaxBeeper);
    Label1[6]->setText(e.EMail);
    Label1[7]->setText(e.Address1);
    Label1[8]->setText(e.Address2);
    Label1[9]->setText(e.City);
    Label1[10]->setText(e.State);
    Label1[11]->setText(e.ZipCode);
    // Stored line ends are CR LF; the box wants LF alone. A lone CR (books
    // written elsewhere) is a break of its own, also before a CR LF, which the
    // box would otherwise take together as one.
    QString comments = e.Comments;
    comments.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    comments.replace(u'\r', u'\n');
    Text1->setPlainText(comments);

    ShowTip(QString());
    ShowEntryButtons();
}

void Form1::TellReadFailure(const StoreResult& r, QWidget* asker)
{
    if (r.bookChanged)
        FillEntryList();
    if (!asker)
        asker = isEnabled() ? this : nullptr;
    MessageBox::ask(asker, r.reason, MessageBox::Buttons::Ok,
                    r.bookChanged ? MessageBox::Icon::Information : MessageBox::Icon::Warning);
}

bool Form1::CardIsCurrent(QWidget* asker)
{
    const StoreResult r = CheckBookUnchanged();
    if (!r)
        TellReadFailure(r, asker);
    return r.ok;
}
