#include "filecommands.h"

#include "form1.h"

namespace FileCommands {
void New(Form1&) {}
void Open(Form1&) {}
void Delete(Form1&) {}
} // namespace FileCommands
