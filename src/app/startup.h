#pragma once

// The window program from its start to its end: one copy per program folder,
// the splash, the main window and its commands, the event loop. Returns the
// exit status.
int RunProgram(int argc, char** argv);
