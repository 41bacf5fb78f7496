#pragma once

class Form1;

// Gives the main window's File and Edit commands their dialogs: New, Open
// and Delete (the editor), Find, Print and Copy.
void ConnectCommands(Form1& form);
