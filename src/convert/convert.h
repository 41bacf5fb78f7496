#pragma once

#include <QString>

class QTextStream;

// The two commands of quintabell-convert, on the phone book in DataPath.
// Each returns the exit status: 0 when everything was done, 1 when something
// was not (the messages say what).

enum class ContactFormat { VCard, Csv };

// Adds the contacts of `fileName` ("-" for standard input) to the phone book,
// all of them in one write or none. With `dryRun` nothing is written. A
// character that code page 1252 lacks is written as its nearest letter, and
// the contact named; with `strict` such a contact is skipped instead.
int ImportContacts(const QString& fileName, bool dryRun, QTextStream& out, QTextStream& err,
                   bool strict = false);

// Writes every entry of the phone book to `fileName` ("-" for standard
// output), through a temporary file renamed over it.
int ExportContacts(const QString& fileName, ContactFormat format, QTextStream& out,
                   QTextStream& err);
