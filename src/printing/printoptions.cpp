#include "printing/printoptions.h"

qint16 PrintStyle = 0;
bool PrintToFile = false;
ListTicks ListFields = DefaultListTicks();

namespace {
const char* const Captions[ListFieldCount] = {
    "First Name", "Last Name",   "Address (Line 1)", "Address (Line 2)", "City",   "State",
    "ZipCode",    "Telephone 1", "Telephone 2",      "Fax/Beeper",       "E-Mail", "Comments",
};
} // namespace

QString ListFieldCaption(int i)
{
    return i >= 0 && i < ListFieldCount ? QLatin1String(Captions[i]) : QString();
}

ListTicks DefaultListTicks()
{
    return {1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
}

void ResetPrintOptions()
{
    PrintStyle = 0;
    PrintToFile = false;
    ListFields = DefaultListTicks();
}
