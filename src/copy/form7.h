#pragma once

class Form1;

// Edit > Copy...: the copy dialog, shown modally over the main window.
void ShowCopyDialog(Form1& main);
