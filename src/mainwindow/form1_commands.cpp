// The commands of the main window's menus and toolbar. The dialogs they open
// belong to the layer above the window, which is told what was asked for.
#include "mainwindow/form1.h"

void Form1::mnuFile_Click(int index)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
        emit fileCommandRequested(index);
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
        emit editCommandRequested(index);
}
