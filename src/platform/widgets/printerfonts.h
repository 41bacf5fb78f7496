#pragma once

#include <QStringList>

// The names of the fonts a printer can print in: those installed, and the
// fixed-pitch names the printed lines ask for where fontconfig stands in a
// face with their metrics. Built into the program and into its printing
// module, so that a printer that cannot print lists the same fonts.
QStringList PrinterFontNames();
