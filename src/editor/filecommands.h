#pragma once

class MainView;

// The File commands that add, change and delete entries.
namespace FileCommands {
void New(MainView& main);    // File command 0: the editor for a new entry
void Open(MainView& main);   // File command 1: the editor for the entry on the card
void Delete(MainView& main); // File command 2: remove the entry on the card
} // namespace FileCommands
