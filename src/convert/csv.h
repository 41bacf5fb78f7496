#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

// Comma-separated values as RFC 4180 has them: fields in double quotes may
// hold commas, line breaks and doubled quotes; records end in CR LF (LF and a
// lone CR are read too).

struct CsvRecord
{
    int line = 0;             // where the record starts in the file, from 1
    QList<QByteArray> fields; // without their quotes, still encoded
    bool closed = true;       // false when a quoted field runs to the end of the file
};

// The records of `data`, a byte order mark passed over; blank lines give none.
// Fields are separated by `separator`.
QList<CsvRecord> ReadCsv(const QByteArray& data, char separator = ',');

// The same records as views, each handed to `take` as it is read: `fields`
// are views of `data` (or of the reader's buffer, for a field whose quotes
// were doubled), valid while `take` runs. Reading stops when `take` gives
// false.
using CsvRecordTaker =
    std::function<bool(int line, const QByteArrayView* fields, qsizetype count, bool closed)>;
void ForEachCsvRecord(const QByteArray& data, char separator, const CsvRecordTaker& take);

// The separator that the header line of `data` uses: a comma, or a semicolon
// or tab when the line has more of those (spreadsheets write them in many
// countries).
char CsvSeparator(const QByteArray& data);

// One record in UTF-8, each field quoted when it needs to be, ending in CR LF.
QByteArray CsvLine(const QStringList& fields);
