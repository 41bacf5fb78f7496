#pragma once

class QWidget;

namespace Taskbar {

// Keeps `window` out of the desktop's task bar. A tool window is left out
// by most task bars already, but only by custom: the window manager's state
// says it outright.
void leaveOut(QWidget* window);

} // namespace Taskbar
