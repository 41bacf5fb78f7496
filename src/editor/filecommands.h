#pragma once

class Form1;

// The File commands that add, change and delete entries.
namespace FileCommands {
void New(Form1& main);    // File command 0: the editor for a new entry
void Open(Form1& main);   // File command 1: the editor for the entry on the card
void Delete(Form1& main); // File command 2: remove the entry on the card
} // namespace FileCommands
