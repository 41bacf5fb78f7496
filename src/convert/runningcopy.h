#pragma once

#include <QString>
#include <QtGlobal>

// Finds a running copy of the graphical program that has a phone book open:
// the program listens on a local socket in the user's own socket folder (see
// SingleInstance), named from its program directory, and the process at the
// other end of that socket tells where its phone book is.
namespace RunningCopy {

// The name of the socket the graphical program listens on for
// `programDirectory` (no trailing "/") and this user, in that folder.
QString serverName(const QString& programDirectory);

// The process id of a copy of this user's that runs on the phone book
// `dataFile`, -1 for such a copy whose process cannot be told, or 0 when
// there is none. Looks for copies started from `programDirectory` and from
// any other directory. A copy from `programDirectory` whose phone book
// cannot be told counts as one on `dataFile`.
qint64 copyOnBook(const QString& programDirectory, const QString& dataFile);

} // namespace RunningCopy
