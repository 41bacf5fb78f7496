#pragma once

#include <functional>

class QWidget;

// Runs `actions` on the next modal dialog that opens (the one exec() is
// about to wait in), from inside its event loop. Call it before the code that
// opens the dialog. If the dialog is still open after `actions`, or a test
// left one open, cleanupModals() closes it.
void onNextModal(std::function<void(QWidget* dialog)> actions, int timeoutMs = 5000);

// Closes any modal window a failing test left open.
void cleanupModals();
