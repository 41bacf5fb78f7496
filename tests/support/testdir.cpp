#include "testdir.h"

#include "platform/core/programenv.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QFile>
#include <QTest>

TestDir::TestDir(const QString& commandLine)
{
    ProgramEnv::setProgramDirectory(m_dir.path());
    ProgramEnv::setCommandLineText(commandLine);
    AppPath = m_dir.path() + u'/';
    DataPath = commandLine.isEmpty() ? AppPath : commandLine;
    CurrentEntry = EntryRecord();
    EntryCount = 0;
    NextOffset = 0;
    DamagedBytes = 0;
    UnlistedRecords = 0;
    qbsettings::sortkey = 0;
}

QByteArray readBytes(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray recordBytes(const QList<QByteArray>& fields)
{
    QByteArray out;
    for (int i = 0; i < 13; ++i) {
        const QByteArray text = i < fields.size() ? fields[i] : QByteArray();
        out.append(char(text.size() & 0xff));
        out.append(char((text.size() >> 8) & 0xff));
        out.append(text);
    }
    return out;
}
