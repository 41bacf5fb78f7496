// The commands of the main window's menus and toolbar.
#include "form1.h"

#include "filecommands.h"
#include "form5.h"
#include "form7.h"
#include "form8.h"

void Form1::mnuFile_Click(int index)
{
    switch (index) {
    case 0:
        FileCommands::New(*this);
        break;
    case 1:
        FileCommands::Open(*this);
        break;
    case 2:
        FileCommands::Delete(*this);
        break;
    case 4:
        ShowFindDialog(*this);
        break;
    case 6:
        ShowPrintDialog(*this);
        break;
    case 8:
        close();
        break;
    default:
        break; // separators
    }
}

void Form1::mnuEdit_Click(int index)
{
    if (index == 0)
        ShowCopyDialog(*this);
}
