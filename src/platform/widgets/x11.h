#pragma once

#include <xcb/xcb.h>

// The X server the program's windows are on, for the few window manager
// hints Qt does not write itself.
namespace X11 {

// The connection, or null when the windows are not on X11.
xcb_connection_t* connection();

// The atom of `name`, XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t* connection, const char* name);

} // namespace X11
