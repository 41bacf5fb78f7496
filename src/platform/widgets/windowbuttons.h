#pragma once

class QWidget;

// The buttons a top-level window's title bar carries. Qt leaves every
// function of the window manager allowed when a window asks for no button
// at all, and some window managers then draw all of them: the hints are
// written here so that they name exactly what is wanted.
namespace WindowButtons {

enum Button { None = 0, Minimize = 1, Close = 2 };

// Sets the window flags and, on X11, the window manager's hints each time
// the window is shown. `buttons` is a combination of Button values.
void set(QWidget* window, int buttons);

} // namespace WindowButtons
