#include "platform/widgets/taskbar.h"

#include "platform/widgets/x11.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>

namespace {

// Adds the skip-taskbar state to the window's _NET_WM_STATE before it is
// mapped; Qt keeps the states it finds there when it writes its own. A
// window put up without the window manager is in no task bar anyway, and is
// spared the three round trips to the X server.
void writeState(QWidget* window)
{
    xcb_connection_t* connection = X11::connection();
    if (!connection || window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
        return;
    const xcb_atom_t state = X11::atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = X11::atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    const auto id = xcb_window_t(window->winId());

    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool present = false;
    if (reply) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < n; ++i)
                present = present || atoms[i] == skip;
        }
        std::free(reply);
    }
    if (!present)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                            &skip);
    xcb_flush(connection);
}

class StateWriter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown: the native window exists and is not mapped yet.
        if (event->type() == QEvent::Show)
            writeState(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace Taskbar {

void leaveOut(QWidget* window)
{
    window->installEventFilter(new StateWriter(window));
}

} // namespace Taskbar
