#include "convertfixture.h"

#include "convert/convert.h"

#include <QTextStream>

ConvertRun importContent(const TestDir& dir, const QByteArray& content, bool dryRun,
                         const QString& name, bool strict)
{
    const QString file = dir.file(name);
    writeBytes(file, content);
    ConvertRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = ImportContacts(file, dryRun, out, err, strict);
    return run;
}

ConvertRun exportTo(const QString& file, bool csv)
{
    ConvertRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = ExportContacts(file, csv ? ContactFormat::Csv : ContactFormat::VCard, out, err);
    return run;
}
