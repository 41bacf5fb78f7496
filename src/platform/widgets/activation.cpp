#include "platform/widgets/activation.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

void request(QWidget* window)
{
    window->raise();
    window->activateWindow();
}

} // namespace

namespace Activation {

void giveBack(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    if (!window->isVisible() || window->isMinimized())
        return;
    request(window);
    // A window manager that settles the focus itself after the closed window
    // went away may take it from us again; ask once more when that is done.
    QPointer<QWidget> guard(window);
    QTimer::singleShot(100, window, [guard] {
        // Only when none of the program's windows has it: a dialog opened
        // since keeps the activation.
        if (guard && guard->isVisible() && !QApplication::activeWindow() &&
            !QApplication::activeModalWidget())
            request(guard);
    });
}

} // namespace Activation
