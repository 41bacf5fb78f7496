#pragma once

#include "testdir.h"

#include <QByteArray>
#include <QString>

// Runs the converter's commands in this process, on the phone book of a
// TestDir, and keeps what they said.
struct ConvertRun
{
    int status = -1;
    QString out; // the summary
    QString err; // the messages about single contacts and failures
    QString all() const { return out + err; }
};

// Imports `content`, written to a file `name` in `dir` first.
ConvertRun importContent(const TestDir& dir, const QByteArray& content, bool dryRun = false,
                         const QString& name = QStringLiteral("contacts.vcf"), bool strict = false);

// Exports the book to `file`.
ConvertRun exportTo(const QString& file, bool csv);
