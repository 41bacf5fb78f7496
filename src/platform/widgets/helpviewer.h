#pragma once

#include <QString>

#include <functional>

class QWidget;

// The help file AppPath + "quintabl.hlp", opened with the desktop's handler
// when F1 is pressed in any window of the program.
namespace HelpViewer {

// The file to open; the main window sets it once the program's directory is
// known.
void setHelpFile(const QString& path);
QString helpFile();

// The help context number a window carries (0: none, the file's contents).
void setHelpContext(QWidget* window, int context);
int helpContext(const QWidget* window);

// Opens the help file at the context of `window`; a missing file, or one
// that cannot be opened, gets a clear message. Returns true when opened.
bool showHelp(QWidget* window);

// What opens the file at a context; tests put their own here, an empty
// function restores the desktop's handler.
using Opener = std::function<bool(const QString& file, int context)>;
void setOpener(Opener opener);

} // namespace HelpViewer
