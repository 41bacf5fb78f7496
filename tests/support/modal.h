#pragma once

#include <functional>

class QWidget;

// Runs `actions` on the next modal dialog that opens (the one exec() is
// about to wait in), from inside its event loop. Call it before the code that
// opens the dialog. A dialog still open once `actions` are done (they stopped
// at a failed check, or a save was refused) would keep exec() waiting for
// good: it fails the test, named, and is closed. When no dialog opens within
// `timeoutMs`, a warning says so and nothing is run.
void onNextModal(std::function<void(QWidget* dialog)> actions, int timeoutMs = 5000);

// Call it in cleanup(): forgets the waits of onNextModal() that are still
// pending (they belong to the test that ended), and closes any modal window
// the test left open, which fails the test, named.
void cleanupModals();
