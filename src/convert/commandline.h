#pragma once

#include "convert.h"

#include <QString>
#include <QStringList>

// The command line of quintabell-convert.

struct ConvertCommand
{
    enum class Action { Help, Import, Export, Sync };
    Action action = Action::Help;
    QString file;       // "-" for standard input or output; the folder of a sync
    QString dataPrefix; // as the graphical program takes its command line
    bool dryRun = false;
    ContactFormat format = ContactFormat::VCard;
    QString prefer;     // sync: "book", "cards" or empty
    bool force = false; // sync: may remove more than half of a side
};

// Reads the arguments (without the program's name). False and a one-line
// reason in `error` when they are not a command.
bool ParseCommandLine(const QStringList& args, ConvertCommand* command, QString* error);

// The three usage lines, and the whole help.
QString UsageText();
QString HelpText();
