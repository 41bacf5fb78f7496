#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: a folder of their own for the program's files,
// and a check that stops the run with a message libFuzzer keeps beside the
// input that broke it.
namespace FuzzSupport {

// Ends the run as a crash, so libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s %s\n", what, qPrintable(detail));
    std::abort();
}

inline void check(bool ok, const char* what, const QString& detail = QString())
{
    if (!ok)
        fail(what, detail);
}

// A new empty folder, on a RAM disk where there is one: every store
// operation flushes its files, which on a real disk would slow each run down
// to the disk's pace. Ends in "/", the way AppPath and DataPath hold it.
inline QString makeWorkFolder(const char* name)
{
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    // A run that failed ended without cleaning up: its folder goes now.
    const QString prefix = QStringLiteral("quintabell-fuzz-%1-").arg(QLatin1String(name));
    for (const QString& old : QDir(base).entryList({prefix + u'*'}, QDir::Dirs)) {
        if (!QFileInfo::exists(QStringLiteral("/proc/") + old.mid(prefix.size())))
            QDir(base + u'/' + old).removeRecursively();
    }
    QString path = QStringLiteral("%1/quintabell-fuzz-%2-%3/")
                       .arg(base, QLatin1String(name))
                       .arg(QCoreApplication::applicationPid());
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        fail("cannot make the work folder", path);
    return path;
}

// Removes the work folder when the fuzzer ends normally.
inline void removeAtExit(const QString& folder)
{
    static QString kept;
    kept = folder;
    std::atexit([] { QDir(kept).removeRecursively(); });
}

inline void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write the input file", name);
}

inline QByteArray readFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read back", name);
    return f.readAll();
}

} // namespace FuzzSupport
