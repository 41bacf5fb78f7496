#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The print options the dialog sets for the run it starts. Each opening of
// the dialog sets them afresh.

constexpr int ListFieldCount = 12;

// A tick per list field, in field order (0 clear, 1 ticked).
using ListTicks = std::array<qint16, ListFieldCount>;

// 1 long view, 2 list view; 0 until Print is pressed.
extern qint16 PrintStyle;
// The lines go to the print file instead of the printer.
extern bool PrintToFile;
// The fields the list view prints: the ticks taken over from the dialog's
// "List Options" when OK is pressed.
extern ListTicks ListFields;

// The caption of list field i, which is also its column caption.
QString ListFieldCaption(int i);

// First Name, Last Name, Address (Line 1) and Telephone 1.
ListTicks DefaultListTicks();

// Back to what an opening of the dialog starts from.
void ResetPrintOptions();
