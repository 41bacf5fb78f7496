#include "convert/convert.h"

#include "convert/contactsfile.h"
#include "convert/inputfile.h"
#include "convert/mapping.h"
#include "convert/runningcopy.h"
#include "convert/vcard.h"
#include "platform/core/durablefile.h"
#include "platform/core/programenv.h"
#include "storage/bulkappend.h"
#include "storage/entrystore.h"
#include "storage/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Me = QStringLiteral("quintabell-convert: ");

QString shownName(const QString& fileName)
{
    return fileName == QLatin1String("-") ? QStringLiteral("standard input") : fileName;
}

QString entries(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(n);
}

QString leftOutText(const QMap<QString, int>& leftOut, bool dryRun)
{
    int total = 0;
    QStringList kinds;
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it) {
        total += it.value();
        kinds.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    }
    const QString verb = dryRun ? QStringLiteral("would leave out") : QStringLiteral("left out");
    if (total == 0)
        return verb + QStringLiteral(" nothing");
    return QStringLiteral("%1 %2 %3 that %4 no field (%5)")
        .arg(verb)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("item") : QStringLiteral("items"),
             total == 1 ? QStringLiteral("has") : QStringLiteral("have"),
             kinds.join(QStringLiteral(", ")));
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The entries the index holds (at most MaxEntries), read record by record:
// a book far larger than that, a sparse file of gigabytes say, is never read
// whole. `damaged` gets the number of bytes at the end of the book that hold
// no whole record, `unlisted` whether whole records lie behind the index's end.
// Each record is handed to `visit` as the book holds it.
bool readBook(const std::function<void(const QByteArrayView (&)[EntryRecord::FieldCount])>& visit,
              qint64* damaged, bool* unlisted, QString* why)
{
    if (StoreResult r = LoadIndex(SortByLastName); !r) {
        *why = r.reason;
        return false;
    }
    *damaged = DamagedBytes;
    *unlisted = UnlistedRecords > 0;
    const StoreResult r = ReadListedEntries(
        [&](int, const QByteArrayView(&fields)[EntryRecord::FieldCount]) { visit(fields); });
    if (!r)
        *why = r.reason;
    return bool(r);
}

// Replaces `fileName` with `data` as the program replaces its own files: a
// temporary file beside it, flushed to disk, renamed over it.
bool writeOutput(const QString& fileName, const QByteArray& data, QString* why)
{
    if (fileName == QLatin1String("-")) {
        const bool ok =
            std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
            std::fflush(stdout) == 0;
        if (!ok)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return ok;
    }
    // A name of this run's own, so no file of the user's is taken for a leftover.
    const QFileInfo target(fileName);
    const QString temp = target.absolutePath() +
                         QStringLiteral("/.%1.%2.tmp").arg(target.fileName()).arg(::getpid());
    return DurableFile::replaceWith(target.absoluteFilePath(), temp, data, why);
}

} // namespace

int ImportContacts(const QString& fileName, bool dryRun, QTextStream& out, QTextStream& err,
                   bool strict)
{
    const QString book = QFileInfo(DataFileName()).absoluteFilePath();
    if (!dryRun) {
        // The program keeps its index in memory and would not see the new
        // entries; its next removal would even be told the file changed.
        const qint64 pid = RunningCopy::copyOnBook(ProgramEnv::programDirectory(), book);
        if (pid != 0) {
            err << Me
                << QStringLiteral("Quintabell is running on the phone book %1%2. Close it, then "
                                  "import again; nothing was added.")
                       .arg(book, pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString())
                << Qt::endl;
            return 1;
        }
    }

    QByteArray data;
    QString why;
    if (!ReadInputFile(fileName, MaxImportBytes, &data, &why)) {
        err << Me << QStringLiteral("%1 cannot be read: %2.").arg(shownName(fileName), why)
            << Qt::endl;
        return 1;
    }

    // Each contact is fitted, checked and encoded as soon as it is read; what
    // is kept of it is what the messages and the summary need.
    struct Read
    {
        int line = 0;
        qsizetype end = -1; // where its record ends in `records`; -1 when it cannot be added
        QString name;       // as the file has it, when that is not the record's
        QString problem;
        QMap<QString, int> leftOut;
    };
    // What is kept of the contacts of one part of the file; a large file's
    // parts are read at the same time, and put together in order below.
    struct Part
    {
        QList<Read> contacts;
        QByteArray records;
        QStringList changes; // told after what is told of the whole file
        bool anyFit = false;
        int changed = 0;
        int readAsCp1252 = 0;
    };
    // Threads pay off only for files of thousands of contacts.
    const int partCount = data.size() < (256 << 10)
                              ? 1
                              : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<Part> parts(static_cast<size_t>(partCount));
    const auto add = [&](int part, Contact& contact) {
        Part& p = parts[size_t(part)];
        Read read;
        read.line = contact.line;
        QString problem = contact.problem;
        QString nameInFile; // before any letter is changed
        // Characters the book lacks become their nearest letters, unless
        // the user asked for the text as it stands or nothing.
        QStringList fitted;
        if (problem.isEmpty() && !strict) {
            const QString last = contact.entry.LastName, first = contact.entry.FirstName;
            fitted = FitToCodePage(&contact);
            if (!fitted.isEmpty()) {
                Contact asRead;
                asRead.entry.LastName = last;
                asRead.entry.FirstName = first;
                nameInFile = asRead.name();
                if (IsEmptyEntry(contact.entry))
                    // Nothing but symbols: an empty entry would say nothing.
                    problem = QStringLiteral("Nothing of its text is left in code page 1252.");
            }
        }
        if (contact.readAsCp1252)
            ++p.readAsCp1252;
        if (problem.isEmpty()) {
            // Encoding it is the store's check: done once, into the new records.
            QString why;
            const qsizetype before = p.records.size();
            if (!AppendRecord(&p.records, contact.entry, &why)) {
                problem = why;
            } else if (!contact.leftOut.isEmpty() && IsEmptyEntry(contact.entry)) {
                // A card that is empty through and through is an empty entry
                // (the book may hold one); one whose every item was left out
                // would only look like one.
                p.records.resize(before);
                problem = QStringLiteral("It holds nothing that the phone book keeps.");
            } else {
                read.end = p.records.size();
                if (!fitted.isEmpty()) {
                    ++p.changed;
                    p.changes.append(QStringLiteral("%1 line %2 (%3): changed to fit code page "
                                                    "1252: %4.")
                                         .arg(shownName(fileName))
                                         .arg(contact.line)
                                         .arg(contact.name(), fitted.join(QStringLiteral("; "))));
                }
            }
        }
        if (!problem.isEmpty() || !nameInFile.isEmpty())
            read.name = nameInFile.isEmpty() ? contact.name() : nameInFile;
        p.anyFit = p.anyFit || problem.isEmpty();
        read.problem = problem;
        read.leftOut = std::move(contact.leftOut);
        p.contacts.append(std::move(read));
    };

    ContactsFile file;
    if (!ReadContactsFile(data, &file, partCount, add)) {
        err << Me
            << QStringLiteral("%1 is neither a vCard file nor a CSV file of contacts. %2 Nothing "
                              "was added.")
                   .arg(shownName(fileName), file.whyRefused)
            << Qt::endl;
        return 1;
    }
    // The parts one behind the other, as the contacts stand in the file.
    QList<Read> contacts = std::move(parts[0].contacts);
    QByteArray records = std::move(parts[0].records);
    QStringList changes = std::move(parts[0].changes);
    bool anyFit = parts[0].anyFit;
    int changed = parts[0].changed;
    int readAsCp1252 = parts[0].readAsCp1252;
    for (size_t k = 1; k < parts.size(); ++k) {
        Part& p = parts[k];
        const qsizetype base = records.size();
        records.append(p.records);
        for (Read& read : p.contacts) {
            if (read.end >= 0)
                read.end += base;
            contacts.append(std::move(read));
        }
        changes.append(p.changes);
        anyFit = anyFit || p.anyFit;
        changed += p.changed;
        readAsCp1252 += p.readAsCp1252;
    }
    const QList<int>& strayLines = file.strayLines;
    if (!strayLines.isEmpty())
        err << QStringLiteral("%1 line %2: text outside every card was left out (%3 lines).")
                   .arg(shownName(fileName))
                   .arg(strayLines.first())
                   .arg(strayLines.size())
            << Qt::endl;
    for (const QString& change : changes)
        err << change << Qt::endl;

    // The name of a contact for messages, as the file has it.
    const auto nameOf = [&](const Read& read, qsizetype start) {
        if (!read.name.isEmpty())
            return read.name;
        QByteArrayView fields[EntryRecord::FieldCount];
        RecordEnd(records, start, fields);
        Contact contact;
        contact.entry.LastName = TextCodec::decode(fields[0]);
        contact.entry.FirstName = TextCodec::decode(fields[1]);
        return contact.name();
    };

    qsizetype accepted = 0;
    qsizetype acceptedBytes = 0;
    QMap<QString, int> leftOut;
    int skipped = 0;
    // Takes the contacts in order while the book, which holds `held` entries
    // already, has room, and names the others. Those taken are the first
    // records in `records`: once the book is full, no later one is taken.
    const auto take = [&](qint64 held) {
        qsizetype start = 0;
        for (const Read& contact : contacts) {
            QString problem = contact.problem;
            if (problem.isEmpty() && held + accepted >= MaxEntries)
                problem = QStringLiteral("The phone book is full: it holds at most %1 entries.")
                              .arg(MaxEntries);
            if (!problem.isEmpty()) {
                ++skipped;
                err << QStringLiteral("%1 line %2 (%3): skipped. %4")
                           .arg(shownName(fileName))
                           .arg(contact.line)
                           .arg(nameOf(contact, start), problem)
                    << Qt::endl;
                if (contact.end >= 0)
                    start = contact.end;
                continue;
            }
            ++accepted;
            acceptedBytes = start = contact.end;
            for (auto it = contact.leftOut.cbegin(); it != contact.leftOut.cend(); ++it)
                leftOut[it.key()] += it.value();
        }
    };

    if (contacts.isEmpty()) {
        out << QStringLiteral("%1 holds no contacts; nothing was added.").arg(shownName(fileName))
            << Qt::endl;
        return 0;
    }

    if (dryRun || !anyFit) {
        // What the book holds now; a dry run neither makes nor locks it.
        qint64 held = 0;
        if (anyFit && QFileInfo::exists(DataFileName())) {
            if (StoreResult r = LoadIndex(SortByLastName); !r) {
                err << Me << r.reason << QStringLiteral(" Nothing was added.") << Qt::endl;
                return 1;
            }
            held = qint64(EntryCount) + UnlistedRecords;
        }
        take(held);
    } else {
        // The count is checked and the new book written under one lock, so
        // two imports at once cannot pass the limit together.
        qint64 damaged = 0;
        const StoreResult r = RewriteBook([&](const BookContents& book, BookChange* change) {
            take(book.records);
            damaged = book.damagedBytes;
            records.truncate(acceptedBytes);
            change->addedRecords = records;
            return StoreResult();
        });
        if (!r) {
            err << Me << r.reason
                << (r.fileChanged ? QStringLiteral(" The phone book may now hold what this "
                                                   "import adds (%1), all of it or nothing; "
                                                   "look at it before importing again.")
                                        .arg(entries(accepted))
                                  : QStringLiteral(" Nothing was added."))
                << Qt::endl;
            return 1;
        }
        if (!r.reason.isEmpty())
            err << Me << r.reason << Qt::endl;
        // Nothing is written behind damaged bytes: the store moved them aside.
        if (damaged > 0 && accepted > 0)
            err << Me
                << QStringLiteral("The last %1 bytes of the phone book could not be read; they "
                                  "were moved to %2.")
                       .arg(damaged)
                       .arg(DamageFileName())
                << Qt::endl;
    }

    const QString skippedText = skipped == 0 ? QStringLiteral("none") : QString::number(skipped);
    // What was read or stored otherwise than it stands in the file.
    QString otherwise;
    if (file.encoding == QLatin1String("code page 1252"))
        otherwise += QStringLiteral("; read as code page 1252, since it is not UTF-8");
    else if (!file.encoding.isEmpty())
        otherwise += QStringLiteral("; read as %1").arg(file.encoding);
    if (!file.csv && readAsCp1252 > 0)
        otherwise += QStringLiteral("; the text of %1 read as code page 1252, since it is not "
                                    "UTF-8")
                         .arg(readAsCp1252 == 1 ? QStringLiteral("1 contact")
                                                : QStringLiteral("%1 contacts").arg(readAsCp1252));
    if (changed > 0)
        otherwise +=
            QStringLiteral("; %1 changed to fit code page 1252 (named above)")
                .arg(changed == 1 ? QStringLiteral("the text of 1 contact")
                                  : QStringLiteral("the text of %1 contacts").arg(changed));
    if (dryRun)
        out << QStringLiteral("Would add %1 to %2; would skip %3; %4%5. Nothing was written "
                              "(dry run).")
                   .arg(entries(accepted), book, skippedText, leftOutText(leftOut, true), otherwise)
            << Qt::endl;
    else
        out << QStringLiteral("Added %1 to %2; skipped %3; %4%5.")
                   .arg(entries(accepted), book, skippedText, leftOutText(leftOut, false),
                        otherwise)
            << Qt::endl;
    return skipped == 0 && changed == 0 ? 0 : 1;
}

int ExportContacts(const QString& fileName, ContactFormat format, QTextStream& out,
                   QTextStream& err)
{
    const QString book = QFileInfo(DataFileName()).absoluteFilePath();
    if (!QFileInfo::exists(book)) {
        err << Me << QStringLiteral("There is no phone book at %1; nothing was exported.").arg(book)
            << Qt::endl;
        return 1;
    }
    if (fileName != QLatin1String("-") && sameFile(fileName, book)) {
        err << Me
            << QStringLiteral("%1 is the phone book itself; nothing was exported.").arg(fileName)
            << Qt::endl;
        return 1;
    }

    // Written from the book's bytes as they are read, without making texts
    // of them, into one buffer that is written in one piece.
    qsizetype records = 0;
    qint64 damaged = 0;
    bool unlisted = false;
    QString why;
    QByteArray data;
    if (format == ContactFormat::Csv)
        data += CsvHeader();
    const bool csv = format == ContactFormat::Csv;
    const auto write = [&](const QByteArrayView(&fields)[EntryRecord::FieldCount]) {
        // Room for as much as a card or a row of a book takes on the whole,
        // once the index tells how many there are.
        if (records++ == 0)
            data.reserve(data.size() + qsizetype(EntryCount) * (csv ? 160 : 280));
        if (csv)
            AppendCsvRowOfRecord(&data, fields);
        else
            AppendVCardOfRecord(&data, fields);
    };
    if (!readBook(write, &damaged, &unlisted, &why)) {
        err << Me << why << QStringLiteral(" Nothing was exported.") << Qt::endl;
        return 1;
    }

    if (!writeOutput(fileName, data, &why)) {
        err << Me
            << QStringLiteral("%1 could not be written: %2. Nothing was exported.")
                   .arg(fileName == QLatin1String("-") ? QStringLiteral("Standard output")
                                                       : fileName,
                        why)
            << Qt::endl;
        return 1;
    }

    QTextStream& report = fileName == QLatin1String("-") ? err : out;
    if (damaged > 0)
        err << Me
            << QStringLiteral("The last %1 bytes of the phone book hold no whole entry and were "
                              "not exported.")
                   .arg(damaged)
            << Qt::endl;
    if (unlisted)
        err << Me
            << QStringLiteral("The phone book holds more entries than the %1 that Quintabell "
                              "shows; only those %1 were exported.")
                   .arg(MaxEntries)
            << Qt::endl;
    report << QStringLiteral("Exported %1 from %2 to %3.")
                  .arg(entries(records), book,
                       fileName == QLatin1String("-") ? QStringLiteral("standard output")
                                                      : fileName)
           << Qt::endl;
    return damaged > 0 || unlisted ? 1 : 0;
}
