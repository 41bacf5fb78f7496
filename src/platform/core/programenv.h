#pragma once

#include <QString>

// Where the program lives and what it was started with. main() fills this
// from the process; tests fill it themselves so each runs in its own
// directory.
namespace ProgramEnv {

// The directory that holds the executable, without a trailing "/" (the root
// directory is "/").
QString programDirectory();

// The command-line arguments joined by single spaces, unchanged.
QString commandLineText();

void setProgramDirectory(const QString& dir);
void setCommandLineText(const QString& text);

} // namespace ProgramEnv
