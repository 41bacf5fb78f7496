#pragma once

class QWidget;

// The help file AppPath + "quintabl.hlp", opened with the desktop's handler
// when F1 is pressed in any window of the program.
namespace HelpViewer {

// The help context number a window carries (0: none, the file's contents).
void setHelpContext(QWidget* window, int context);
int helpContext(const QWidget* window);

// Opens the help file at the context of `window`; a missing file, or one
// that cannot be opened, gets a clear message. Returns true when opened.
bool showHelp(QWidget* window);

} // namespace HelpViewer
