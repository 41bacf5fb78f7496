#pragma once

class QWidget;

namespace Activation {

// Makes `window` the active window again once a modal window over it has
// closed. Window managers do not always hand the activation back to the
// window below, and the program's keys (menus, the list) need it.
void giveBack(QWidget* window);

} // namespace Activation
