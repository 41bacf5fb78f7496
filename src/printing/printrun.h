#pragma once

#include <QDateTime>

#include <functional>

class MainView;
class QWidget;

// The print runs: the header, the entries in the style of PrintStyle, to the
// printer or appended to the print file as PrintToFile says. Message boxes
// are asked over `asker`, the dialog that starts the run.

// How a run ended.
enum class PrintResult {
    Done,     // everything was printed
    Declined, // No at the page warning: nothing was printed
    Failed,   // a failure was told to the user; the run ended there
};

// Looks for "Courier" or "Courier New" among the printer's fonts, the first
// one listed winning, and sets it at 12 points. False, after telling the
// user, when neither is there.
bool ChoosePrinterFont(QWidget* asker);

// The entry on the main window's card, in the long view. The main window is
// left as it was, unless the book was changed by another program since the
// card was read: then nothing is printed and the list is read again.
PrintResult PrintCurrentEntry(MainView& main, QWidget* asker);

// Every entry of the main window's list. The tab is gathered afresh at the
// end, so the card is empty.
PrintResult PrintCurrentTab(MainView& main, QWidget* asker);

// Every entry of the book, gathered into the "?" tab whatever the find
// options; the main window ends on that tab.
PrintResult PrintAllEntries(MainView& main, QWidget* asker);

// The date and time the header shows; tests set their own (an empty
// function: the current time again).
void setPrintClock(std::function<QDateTime()> clock);
