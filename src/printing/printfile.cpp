#include "printing/printfile.h"

#include "platform/core/fileaccess.h"
#include "storage/settings.h"

QString PrintFileName()
{
    return AppPath + QStringLiteral("quintprn.txt");
}

bool AppendToFile(const QString& name, const QByteArray& bytes, QString* why)
{
    // Lines of a print-out need not wait for the disk: the file is opened
    // and closed for each of them.
    QString error;
    if (FileAccess::appendToFile(name, bytes, &error, false))
        return true;
    *why = QStringLiteral("The print file ") + error + u'.';
    return false;
}
