#include "app/commands.h"

#include "copy/form7.h"
#include "editor/filecommands.h"
#include "find/form5.h"
#include "mainwindow/form1.h"
#include "printing/form8.h"

void ConnectCommands(Form1& form)
{
    QObject::connect(&form, &Form1::fileCommandRequested, &form, [&form](int index) {
        switch (index) {
        case 0:
            FileCommands::New(form);
            break;
        case 1:
            FileCommands::Open(form);
            break;
        case 2:
            FileCommands::Delete(form);
            break;
        case 4:
            ShowFindDialog(form);
            break;
        case 6:
            ShowPrintDialog(form);
            break;
        default:
            break;
        }
    });
    QObject::connect(&form, &Form1::editCommandRequested, &form, [&form](int index) {
        if (index == 0)
            ShowCopyDialog(form);
    });
}
