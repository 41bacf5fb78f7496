#include "convert/commandline.h"
#include "convert/convert.h"
#include "convert/sync.h"
#include "platform/core/programenv.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    ConvertCommand command;
    QString error;
    if (!ParseCommandLine(QCoreApplication::arguments().mid(1), &command, &error)) {
        err << "quintabell-convert: " << error << "\n" << UsageText();
        return 2;
    }
    if (command.action == ConvertCommand::Action::Help) {
        out << HelpText(AppPathFor(QCoreApplication::applicationDirPath()));
        return 0;
    }
    if (command.action == ConvertCommand::Action::Version) {
        out << VersionText();
        return 0;
    }
    if (!CheckDataPrefix(command.dataPrefix, &error)) {
        err << "quintabell-convert: " << error << "\n" << UsageText();
        return 2;
    }

    // The phone book is found as the graphical program finds it; the settings
    // file is neither read nor made.
    ProgramEnv::setProgramDirectory(QCoreApplication::applicationDirPath());
    ProgramEnv::setCommandLineText(command.dataPrefix);
    AppPath = AppPathFor(ProgramEnv::programDirectory());
    DataPath = command.dataPrefix.isEmpty() ? AppPath : command.dataPrefix;

    if (command.action == ConvertCommand::Action::Sync) {
        SyncOptions options;
        options.folder = command.file;
        options.dryRun = command.dryRun;
        options.force = command.force;
        options.prefer = command.prefer == QLatin1String("book")    ? SyncPrefer::Book
                         : command.prefer == QLatin1String("cards") ? SyncPrefer::Cards
                                                                    : SyncPrefer::None;
        return SyncWithFolder(options, out, err);
    }
    if (command.action == ConvertCommand::Action::Import)
        return ImportContacts(command.file, command.dryRun, out, err, command.strict);
    return ExportContacts(command.file, command.format, out, err);
}
