#include "platform/widgets/windowbuttons.h"

#include "platform/widgets/x11.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>


namespace {

// The Motif window manager hints, which window managers read for the
// functions and decorations of a window.
enum : quint32 {
    HintFunctions = 1u << 0,
    HintDecorations = 1u << 1,

    FuncResize = 1u << 1,
    FuncMove = 1u << 2,
    FuncMinimize = 1u << 3,
    FuncMaximize = 1u << 4,
    FuncClose = 1u << 5,

    DecorBorder = 1u << 1,
    DecorTitle = 1u << 3,
    DecorMenu = 1u << 4,
    DecorMinimize = 1u << 5,
};

void writeHints(QWidget* window, int buttons)
{
    xcb_connection_t* connection = X11::connection();
    if (!connection)
        return;
    const xcb_atom_t atom = X11::atom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return;

    // Moving is always allowed; resizing and maximising never: the windows
    // are of a fixed size.
    quint32 functions = FuncMove;
    quint32 decorations = DecorBorder | DecorTitle;
    if (buttons & WindowButtons::Minimize) {
        functions |= FuncMinimize;
        decorations |= DecorMinimize | DecorMenu;
    }
    if (buttons & WindowButtons::Close)
        functions |= FuncClose;
    const quint32 hints[5] = {HintFunctions | HintDecorations, functions, decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom,
                        atom, 32, 5, hints);
    xcb_flush(connection);
    Q_UNUSED(FuncResize);
    Q_UNUSED(FuncMaximize);
}

class HintWriter : public QObject
{
public:
    HintWriter(QWidget* window, int buttons) : QObject(window), m_buttons(buttons) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown: the native window exists and is not mapped yet, so the
        // window manager reads these hints when it takes the window on.
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            writeHints(window, m_buttons);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_buttons;
};

} // namespace

namespace WindowButtons {

void set(QWidget* window, int buttons)
{
    Qt::WindowFlags flags = window->windowFlags() & Qt::WindowType_Mask;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (buttons & Minimize)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (buttons & Close)
        flags |= Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    for (QObject* child : window->children())
        if (auto* old = dynamic_cast<HintWriter*>(child))
            delete old;
    window->installEventFilter(new HintWriter(window, buttons));
}

} // namespace WindowButtons
