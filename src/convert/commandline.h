#pragma once

#include "convert/convert.h"

#include <QString>
#include <QStringList>

// The command line of quintabell-convert.

struct ConvertCommand
{
    enum class Action { Help, Version, Import, Export, Sync };
    Action action = Action::Help;
    QString file;       // "-" for standard input or output; the folder of a sync
    QString dataPrefix; // as the graphical program takes its command line
    bool dryRun = false;
    bool strict = false; // import: skip a contact whose text the book cannot hold as it stands
    ContactFormat format = ContactFormat::VCard;
    QString prefer;     // sync: "book", "cards" or empty
    bool force = false; // sync: may remove more than half of a side
};

// Reads the arguments (without the program's name). False and a one-line
// reason in `error` when they are not a command.
bool ParseCommandLine(const QStringList& args, ConvertCommand* command, QString* error);

// Refuses a data prefix that names an existing folder without its trailing
// "/" when no phone book lies at the prefix itself: the book would be a new
// file beside the folder, not in it. False and a one-line reason in `error`.
bool CheckDataPrefix(const QString& prefix, QString* error);

// The usage lines; the whole help, which names the files in `programDir`
// (the program's directory, with its trailing "/") when it is given; the
// version line.
QString UsageText();
QString HelpText(const QString& programDir = QString());
QString VersionText();
