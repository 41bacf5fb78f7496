#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reading the file an import is given, whatever the name stands for.

// The most an import reads: well above what 3060 contacts take, photos and
// all, and still a size the converter can hold in memory with room to spare.
constexpr qint64 MaxImportBytes = qint64(512) << 20;

// Reads `fileName` ("-" for standard input) whole into `data`. The file is
// opened without blocking and looked at first: a folder, a device or a socket
// is refused by what it is; a pipe (a FIFO) is read as it comes, waiting for
// its writer as `cat` does. Nothing is read beyond `limit` bytes: a larger
// file is refused. False with a reason in `why` (a sentence's end, such as
// "it is a folder, not a file").
bool ReadInputFile(const QString& fileName, qint64 limit, QByteArray* data, QString* why);
