#include "convert/commandline.h"
#include "convert/convert.h"
#include "convert/sync.h"
#include "platform/core/programenv.h"
#include "storage/settings.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <climits>
#include <clocale>
#include <cstdio>
#include <unistd.h>

namespace {

// The folder the program was started from, as the kernel names it: with
// its links resolved.
QString programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QString();
    const QString file = QFile::decodeName(QByteArray(path, n));
    return file.left(qMax<qsizetype>(file.lastIndexOf(u'/'), 1));
}

} // namespace

// No QCoreApplication: nothing here needs an event loop, and making one
// (its event dispatcher, logging rules, plug-in paths) is a good part of the
// start of a command that takes a few milliseconds.
int main(int argc, char** argv)
{
    // System messages in the user's language, as Qt would set it; only what
    // they need, since each category is a file to read.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString programDir = programFolder();

    ConvertCommand command;
    QString error;
    if (!ParseCommandLine(args, &command, &error)) {
        err << "quintabell-convert: " << error << "\n" << UsageText();
        return 2;
    }
    if (command.action == ConvertCommand::Action::Help) {
        out << HelpText(AppPathFor(programDir));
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
    ProgramEnv::setProgramDirectory(programDir);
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
