#include "editor/filecommands.h"

#include "editor/form2.h"
#include "mainwindow/mainview.h"
#include "platform/widgets/messagebox.h"
#include "storage/entrystore.h"

namespace FileCommands {

namespace {

// The index holds a fixed number of entries; a new one beyond it could be
// neither shown nor reached.
bool refuseWhenFull(MainView& main)
{
    if (EntryCount < MaxEntries)
        return false;
    MessageBox::ask(main.ownerWindow(),
                    QStringLiteral("The phone book is full: it can hold %1 entries. Delete an "
                                   "entry before you add a new one.")
                        .arg(MaxEntries),
                    MessageBox::Buttons::Ok, MessageBox::Icon::Information,
                    QStringLiteral("New Entry"));
    return true;
}

} // namespace

void New(MainView& main)
{
    // "Add another entry" opens the next editor from here, not from inside
    // the one before, so editors never nest.
    int helpContext = 1;
    for (;;) {
        if (refuseWhenFull(main))
            return;
        Form2 editor(main, Form2::Mode::New, helpContext);
        editor.showModal();
        if (!editor.wantsAnother())
            return;
        helpContext = 0;
    }
}

void Open(MainView& main)
{
    Form2 editor(main, Form2::Mode::Open, 3);
    editor.showModal();
}

void Delete(MainView& main)
{
    if (MessageBox::ask(main.ownerWindow(),
                        QStringLiteral("Are you sure you want to delete this entry?"),
                        MessageBox::Buttons::YesNo, MessageBox::Icon::Question,
                        QStringLiteral("Delete Entry")) != MessageBox::Answer::Yes)
        return;
    const StoreResult r = RemoveEntry(main.currentRow());
    // A book changed elsewhere was read again: the list shows it as it is.
    if (r || r.bookChanged || r.fileChanged)
        main.fillEntryList();
    if (!r.reason.isEmpty())
        MessageBox::ask(main.ownerWindow(), r.reason, MessageBox::Buttons::Ok,
                        MessageBox::Icon::Warning, QStringLiteral("Delete Entry"));
}

} // namespace FileCommands
