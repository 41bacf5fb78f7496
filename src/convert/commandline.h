#pragma once

#include "convert.h"

#include <QString>
#include <QStringList>

// The command line of quintabell-convert.

struct ConvertCommand
{
    enum class Action { Help, Version, Import, Export };
    Action action = Action::Help;
    QString file;       // "-" for standard input or output
    QString dataPrefix; // as the graphical program takes its command line
    bool dryRun = false;
    ContactFormat format = ContactFormat::VCard;
};

// Reads the arguments (without the program's name). False and a one-line
// reason in `error` when they are not a command.
bool ParseCommandLine(const QStringList& args, ConvertCommand* command, QString* error);

// The usage lines; the whole help, which names the files in `programDir`
// (the program's directory, with its trailing "/") when it is given; the
// version line.
QString UsageText();
QString HelpText(const QString& programDir = QString());
QString VersionText();
