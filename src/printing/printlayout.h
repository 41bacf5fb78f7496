#pragma once

#include "printing/printoptions.h"
#include "storage/entrystore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>

// The printed lines as text: the run header, the long view's block and the
// list view's lines. Every line is meant for an 80-column page.

constexpr int PrintWidth = 80;

// The twelve texts of an entry that are printed, in list field order:
// FirstName, LastName, Address1, Address2, City, State, ZipCode, Tel1, Tel2,
// FaxBeeper, EMail, Comments.
using PrintFields = std::array<QString, ListFieldCount>;
PrintFields PrintFieldsOf(const EntryRecord& entry);

// 80 "-".
QString DashLine();

// "AW's Quintabell " with the date as mm-dd-yyyy and the time as hh:mm:ss,
// centred on 80 columns.
QString TitleLine(const QDateTime& now);

// Dashes, the title line, dashes; in the list view (style 2) then the column
// captions of `ticks` and dashes.
QStringList HeaderLines(const QDateTime& now, qint16 style, const ListTicks& ticks);

// The long view's twelve lines for one entry. The comments line keeps the
// comments' own line breaks.
QStringList LongEntryLines(const PrintFields& fields);

// The list view's column captions of the ticked fields, and dashes.
QStringList ListCaptionLines(const ListTicks& ticks);

// The list view's line for one entry: up to four ticked fields in columns
// 1, 21, 41 and 61.
QString ListEntryLine(const ListTicks& ticks, const PrintFields& fields);

// The page warning of a long-view run of `entries` entries, counted at two
// a page.
QString PageWarningText(const QString& runText, int entries);
