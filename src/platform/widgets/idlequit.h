#pragma once

class QWidget;

namespace IdleQuit {

// The environment variable that asks the program to end by itself, for
// measuring its start: set to 1, the program ends the first time it is idle
// with its window shown, without saving its settings. At that moment it
// writes one line on standard error, "idle at " and the wall-clock time in
// microseconds since 1970 (as bash's EPOCHREALTIME without its point), so
// that the time to the idle window can be told from the time its ending
// takes.
constexpr const char* Variable = "QUINTABELL_QUIT_WHEN_IDLE";

// True when the variable asks for it.
bool requested();

// Ends the event loop (exit code 0) the first time `window` is shown,
// exposed and painted and no event is waiting to be handled, and writes the
// idle line. Call it before the window is first shown.
void whenFirstIdle(QWidget* window);

} // namespace IdleQuit
