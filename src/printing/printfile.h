#pragma once

#include <QByteArray>
#include <QString>

// The print file, AppPath + "quintprn.txt": cp1252 text, appended to and
// never emptied.
QString PrintFileName();

// Appends `bytes` to the file `name`, creating it when missing. A write that
// fails part-way is cut back, so the file keeps exactly what it held. False,
// with `why` set to a sentence for a message box, when it fails.
bool AppendToFile(const QString& name, const QByteArray& bytes, QString* why);
