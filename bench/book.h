#pragma once

#include <QByteArray>
#include <QString>

// A full phone book for measuring: 3060 entries with names over every
// letter in both cases, accented names, names that sort under "...", field
// lengths as people type them and comments of several lines. The same
// entries every time.
namespace BenchBook {

constexpr int Entries = 3060;

// The data file's bytes.
QByteArray bytes();

// Writes the book to `prefix` + "quintabl.dat"; false when it could not.
bool write(const QString& prefix);

// A text that a search by first or last name finds in a few entries only.
QString rareName();

} // namespace BenchBook
