#pragma once

class QApplication;

// The program's own look: a fixed palette (black text on the window grey),
// whatever the desktop's theme is, and the window fonts.
void applyTheme(QApplication& app);
