#pragma once

#include <QString>
#include <QtGlobal>

// Finds a running copy of the graphical program that has a phone book open,
// without Qt Network: the program listens on an abstract local socket whose
// name is hashed from the user and its program directory, and the process at
// the other end of that socket tells where its phone book is.
namespace RunningCopy {

// The name the graphical program listens on for `programDirectory` (no
// trailing "/") and this user.
QString serverName(const QString& programDirectory);

// The process id of a copy of this user's that runs on the phone book
// `dataFile`, -1 for such a copy whose process cannot be told, or 0 when
// there is none. Looks for copies started from `programDirectory` and from
// any other directory. A copy from `programDirectory` whose phone book
// cannot be told counts as one on `dataFile`.
qint64 copyOnBook(const QString& programDirectory, const QString& dataFile);

} // namespace RunningCopy
