#include "form7.h"

void ShowCopyDialog(Form1&) {}
