#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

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

// The separator that the header line of `data` uses: a comma, or a semicolon
// or tab when the line has more of those (spreadsheets write them in many
// countries).
char CsvSeparator(const QByteArray& data);

// One record in UTF-8, each field quoted when it needs to be, ending in CR LF.
QByteArray CsvLine(const QStringList& fields);
