#include "form5.h"

void ShowFindDialog(Form1&) {}
