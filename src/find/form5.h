#pragma once

class Form1;

// File command 4: the find dialog, shown modally over the main window.
void ShowFindDialog(Form1& main);
