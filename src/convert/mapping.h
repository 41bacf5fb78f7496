#pragma once

#include "convert/vcard.h"
#include "storage/entrystore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// How the fields of an entry meet the properties of a vCard and the columns
// of a CSV file: one table, read in both directions.

enum class FieldKind {
    Text,      // one line; line breaks that come in become ", "
    Initial,   // the first letter of the additional names
    Telephone, // "(" area code ")" number
    Lines,     // several lines, each ended by CR LF
};

enum class PhoneKind { None, Voice, FaxPager };

struct FieldMapping
{
    const char* column;    // the CSV column, the field's own name
    const char* property;  // the vCard property
    int component;         // its component in N or ADR; -1 for the whole value
    PhoneKind phone;       // which telephones a TEL field takes
    int nth;               // the how-manyeth of those, from 0
    const char* typeParam; // what a written property says it is
    FieldKind kind;
};

// In file order: Mapping[i] is field i of EntryRecord.
extern const FieldMapping Mapping[EntryRecord::FieldCount];

// One contact read from a file, as the entry it becomes.
struct Contact
{
    int line = 0; // where it starts in the file
    EntryRecord entry;
    QMap<QString, int> leftOut; // what had no field, by property or column
    QString problem;            // why it cannot be added; empty when it can
    bool readAsCp1252 = false;  // a value that was not UTF-8 was read as code page 1252

    // "First Last" as the entry has them, for messages.
    QString name() const;
};

// The field's name as messages give it ("last name").
QString FieldLabel(int field);

// An entry with nothing but the three empty telephones, as the editor stores it.
EntryRecord EmptyEntry();
// True when the entry holds nothing but empty telephones.
bool IsEmptyEntry(const EntryRecord& entry);

// A telephone as written elsewhere, in the entry's form. "(617) 555-0100"
// keeps its area code in the brackets; "+1 617 555 0100" goes behind empty
// ones, so that the editor shows it whole and dialling sends it as written.
QString StoredTelephone(const QString& written);
// The other way: a stored telephone as it is written out. StoredTelephone of
// the result gives back `stored` for every text the editor stores.
QString WrittenTelephone(const QString& stored);

// The middle initial for the additional names of a vCard: names that are
// already an initial (at most five characters, no small letters, as "J." or
// "J.R.") are kept, otherwise their first letter.
QString MiddleInitialOf(const QString& additionalNames);

// vCard: a card read as an entry, and an entry written as a vCard 3.0 card.
Contact ContactFromVCard(const VCard& card);
Contact ContactFromVCardView(const VCardView& card);
QByteArray VCardOf(const EntryRecord& entry);
// The same card appended to `out`, for writing many without copies.
void AppendVCard(QByteArray* out, const EntryRecord& entry);

// CSV: the header line of the thirteen field names, an entry as one row, and
// a file (UTF-8) read as contacts. The columns are taken by their names in
// the first line, which may be the book's own field names or those of the
// exports of the common mail programs, webmail and spreadsheets (see
// docs/contacts.md); the separator is a comma, a semicolon or a tab, as the
// first line has it. False and a reason in `error` when no column names a
// name or a telephone.
QByteArray CsvHeader();
// The card and the row of a record as the book holds it (its texts in code
// page 1252), written without making texts of it: the same bytes as
// AppendVCard and AppendCsvRow write for the decoded entry.
void AppendVCardOfRecord(QByteArray* out, const QByteArrayView (&fields)[EntryRecord::FieldCount]);
void AppendCsvRowOfRecord(QByteArray* out, const QByteArrayView (&fields)[EntryRecord::FieldCount]);
QByteArray CsvRowOf(const EntryRecord& entry);
// The same row appended to `out`.
void AppendCsvRow(QByteArray* out, const EntryRecord& entry);
bool ContactsFromCsv(const QByteArray& data, QList<Contact>* contacts, QString* error);
// The same, each contact handed to `take` as soon as its row is read.
bool ForEachCsvContact(const QByteArray& data, QString* error,
                       const std::function<void(Contact&)>& take);
// The same, the rows of a large file read in up to `parts` runs of rows at
// once: `take` gets the number of the part and is called from several
// threads at once, in file order within each part.
bool ForEachCsvContactInParts(const QByteArray& data, QString* error, int parts,
                              const std::function<void(int part, Contact&)>& take);
