#include "convert/commandline.h"

#include <QFileInfo>

namespace {

// The format a file name's ending names; false when it names none.
bool formatOfName(const QString& file, ContactFormat* format)
{
    if (file.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive) ||
        file.endsWith(QLatin1String(".vcard"), Qt::CaseInsensitive)) {
        *format = ContactFormat::VCard;
        return true;
    }
    if (file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        *format = ContactFormat::Csv;
        return true;
    }
    return false;
}

} // namespace

bool ParseCommandLine(const QStringList& args, ConvertCommand* command, QString* error)
{
    *command = ConvertCommand();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        command->action = ConvertCommand::Action::Help;
        return true;
    }
    if (args.contains(QLatin1String("--version"))) {
        command->action = ConvertCommand::Action::Version;
        return true;
    }
    if (args.isEmpty()) {
        *error = QStringLiteral("no command given.");
        return false;
    }
    const QString& verb = args.first();
    if (verb == QLatin1String("import"))
        command->action = ConvertCommand::Action::Import;
    else if (verb == QLatin1String("export"))
        command->action = ConvertCommand::Action::Export;
    else if (verb == QLatin1String("sync"))
        command->action = ConvertCommand::Action::Sync;
    else {
        *error = QStringLiteral("unknown command \"%1\".").arg(verb);
        return false;
    }
    const bool isImport = command->action == ConvertCommand::Action::Import;
    const bool isSync = command->action == ConvertCommand::Action::Sync;

    bool haveFile = false;
    bool haveData = false;
    bool haveFormat = false;
    bool optionsEnded = false;
    // An option's value, given as "--name VALUE" or "--name=VALUE".
    const auto value = [&](qsizetype& i, const QString& name, QString* out) {
        const QString& arg = args.at(i);
        if (arg.size() > name.size()) {
            *out = arg.mid(name.size() + 1);
            return true;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value.").arg(name);
            return false;
        }
        *out = args.at(++i);
        return true;
    };
    const auto isOption = [](const QString& arg, const QString& name) {
        return arg == name || arg.startsWith(name + u'=');
    };

    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && isOption(arg, QStringLiteral("--data"))) {
            if (haveData) {
                *error = QStringLiteral("--data is given twice.");
                return false;
            }
            if (!value(i, QStringLiteral("--data"), &command->dataPrefix))
                return false;
            haveData = true;
        } else if (!optionsEnded && isSync && isOption(arg, QStringLiteral("--prefer"))) {
            if (!command->prefer.isEmpty()) {
                *error = QStringLiteral("--prefer is given twice.");
                return false;
            }
            if (!value(i, QStringLiteral("--prefer"), &command->prefer))
                return false;
            if (command->prefer != QLatin1String("book") &&
                command->prefer != QLatin1String("cards")) {
                *error = QStringLiteral("unknown side \"%1\": --prefer takes book or cards.")
                             .arg(command->prefer);
                return false;
            }
        } else if (!optionsEnded && isSync && arg == QLatin1String("--force")) {
            command->force = true;
        } else if (!optionsEnded && isOption(arg, QStringLiteral("--format"))) {
            if (isSync) {
                *error = QStringLiteral("--format is for export.");
                return false;
            }
            if (isImport) {
                *error = QStringLiteral("--format is for export; an import tells the format from "
                                        "the file's content.");
                return false;
            }
            QString name;
            if (!value(i, QStringLiteral("--format"), &name))
                return false;
            if (name.compare(QLatin1String("vcard"), Qt::CaseInsensitive) == 0)
                command->format = ContactFormat::VCard;
            else if (name.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
                command->format = ContactFormat::Csv;
            else {
                *error = QStringLiteral("unknown format \"%1\": it is vcard or csv.").arg(name);
                return false;
            }
            haveFormat = true;
        } else if (!optionsEnded && arg == QLatin1String("--dry-run")) {
            if (!isImport && !isSync) {
                *error = QStringLiteral("--dry-run is for import and sync.");
                return false;
            }
            command->dryRun = true;
        } else if (!optionsEnded && arg == QLatin1String("--strict")) {
            if (!isImport) {
                *error = QStringLiteral("--strict is for import.");
                return false;
            }
            command->strict = true;
        } else if (!optionsEnded && arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option \"%1\".").arg(arg);
            return false;
        } else if (!optionsEnded && arg.startsWith(u'-') && arg != QLatin1String("-")) {
            *error = QStringLiteral("unknown option \"%1\".").arg(arg);
            return false;
        } else if (haveFile) {
            *error = QStringLiteral("one file only: \"%1\" is one too many.").arg(arg);
            return false;
        } else {
            command->file = arg;
            haveFile = true;
        }
    }

    if (isSync && (!haveFile || command->file.isEmpty() || command->file == QLatin1String("-"))) {
        *error = QStringLiteral("sync needs a folder of vCard files.");
        return false;
    }
    if (!haveFile || command->file.isEmpty()) {
        *error = QStringLiteral("%1 needs a file (\"-\" for standard %2).")
                     .arg(verb, isImport ? QStringLiteral("input") : QStringLiteral("output"));
        return false;
    }
    if (!isImport && !isSync && !haveFormat && !formatOfName(command->file, &command->format)) {
        *error = QStringLiteral("the format of \"%1\" cannot be told from its name: give --format "
                                "vcard or --format csv.")
                     .arg(command->file);
        return false;
    }
    return true;
}

bool CheckDataPrefix(const QString& prefix, QString* error)
{
    if (prefix.isEmpty() || prefix.endsWith(u'/') || !QFileInfo(prefix).isDir() ||
        QFileInfo::exists(prefix + QLatin1String("quintabl.dat")))
        return true;
    *error = QStringLiteral("--data \"%1\" is a folder, and the phone book would be the new file "
                            "\"%1quintabl.dat\" beside it; for the phone book in the folder, give "
                            "--data \"%1/\".")
                 .arg(prefix);
    return false;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quintabell-convert import FILE [--data PREFIX] [--dry-run] [--strict]\n"
        "       quintabell-convert export FILE [--data PREFIX] [--format vcard|csv]\n"
        "       quintabell-convert sync DIR [--data PREFIX] [--dry-run] [--prefer book|cards]\n"
        "                          [--force]\n"
        "       quintabell-convert --help | --version\n");
}

QString VersionText()
{
    return QStringLiteral("quintabell-convert " QUINTABELL_VERSION "\n");
}

QString HelpText(const QString& programDir)
{
    const QString beside = programDir.isEmpty()
                               ? QStringLiteral("quintabl.dat in the program's directory")
                               : programDir + QStringLiteral("quintabl.dat");
    return UsageText() +
           QStringLiteral(
               "\n"
               "Brings contacts into the Quintabell phone book and takes them out again.\n"
               "\n"
               "import FILE   Adds the contacts of FILE to the phone book. FILE is a vCard file\n"
               "              (versions 2.1, 3.0 and 4.0, as phones and address books write\n"
               "              them) or a CSV file whose first line names the columns (the\n"
               "              phone book's own export, Google Contacts, Outlook, Thunderbird,\n"
               "              Yahoo, spreadsheets); which one is told from the content. UTF-8,\n"
               "              UTF-16 with its byte order mark and code page 1252 are read.\n"
               "              All contacts are added in one write, so the book gets all of them\n"
               "              or none. A character outside code page 1252 is written as its\n"
               "              nearest letter (symbols and emoji are left out) and the contact\n"
               "              named. A contact that the book cannot hold (a text over 32767\n"
               "              bytes, a full book of 3060 entries) is skipped and named with\n"
               "              its line number; what has no\n"
               "              field in the book (other telephones, birthdays, photos) is left\n"
               "              out and counted. The import is refused while Quintabell runs on\n"
               "              the same phone book.\n"
               "export FILE   Writes every entry of the phone book to FILE, as vCard 3.0 or as\n"
               "              CSV. The file is written whole or not at all.\n"
               "sync DIR      Keeps the phone book and DIR, a folder of vCard files (one card\n"
               "              a file, *.vcf, as vdirsyncer keeps a CardDAV address book), in\n"
               "              step both ways: what was added, changed or removed on one side\n"
               "              since the last sync goes to the other. A field changed on both\n"
               "              sides is left alone and named. What a sync removes is kept in\n"
               "              DIR/.trash/. A sync that would remove more than half of a side\n"
               "              (and more than 5), or all of it, is refused without --force,\n"
               "              and so is a sync while Quintabell runs on the phone book.\n"
               "\n"
               "FILE \"-\" is standard input (import) or standard output (export). An import\n"
               "reads a file or a named pipe (waiting for its writer), at most 512 MiB; a\n"
               "folder, a device or a socket is refused.\n"
               "\n"
               "Options:\n"
               "  --data PREFIX        The data prefix, as Quintabell takes it on its command\n"
               "                       line: the phone book is PREFIX + \"quintabl.dat\", so a\n"
               "                       directory needs its trailing \"/\". Without it, the phone\n"
               "                       book beside the program.\n"
               "  --dry-run            Import, sync: read and check everything, write\n"
               "                       nothing.\n"
               "  --strict             Import: skip a contact whose text holds a character\n"
               "                       outside code page 1252, instead of writing such a\n"
               "                       character as its nearest letter.\n"
               "  --prefer book|cards  Sync: the side whose change wins where a field was\n"
               "                       changed on both sides.\n"
               "  --force              Sync: remove even more than half of a side.\n"
               "  --format vcard|csv   Export: the format; without it, the file name's\n"
               "                       ending tells: .vcf or .vcard for vCard, .csv for CSV.\n"
               "  --help, -h           This text.\n"
               "  --version            The version.\n"
               "\n"
               "An export to CSV has a header line of the fields LastName, FirstName,\n"
               "MiddleInitial, Address1, Address2, City, State, ZipCode, Tel1, Tel2, FaxBeeper,\n"
               "EMail and Comments; an import takes them, and the columns of other programs,\n"
               "by name in any order, separated by commas, semicolons or tabs.\n"
               "\n"
               "Exit status: 0 when everything was done; 1 when some contacts were skipped or\n"
               "changed, or something could not be done (the messages say what); 2 for a\n"
               "wrong command line.\n"
               "\n"
               "Files:\n"
               "  PREFIX + \"quintabl.dat\"   the phone book; without --data the one that\n"
               "                            Quintabell keeps beside the programs:\n"
               "                            %1\n"
               "  PREFIX + \"quintabl.tmp\"   the new book, for a moment while an import\n"
               "                            writes it anew\n"
               "  PREFIX + \"quintabl.bad\"   unreadable bytes found at the book's end,\n"
               "                            moved aside\n"
               "The settings file is neither read nor made.\n")
               .arg(beside);
}
