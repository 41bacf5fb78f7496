#pragma once

#include "platform/core/fileaccess.h"

#include <QList>
#include <QString>

#include <cerrno>

// While it lives, every file operation of the program (FileAccess) is
// counted from 1 and noted, and operation number `n` is made to fail with
// `error`: only that one, or it and every one after it (a disk that has gone
// bad), or the process is killed right before it (SIGKILL, as a power cut
// would stop it). Without a number it only counts.
class FaultPlan
{
public:
    enum class Mode { Once, FromThenOn, Kill };
    struct Operation
    {
        FileAccess::Op op;
        QString path;
        bool failed;
    };

    FaultPlan();
    FaultPlan(int n, Mode mode, int error = EIO);
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    int count() const { return int(m_ops.size()); }
    int failures() const { return m_failures; }
    const QList<Operation>& operations() const { return m_ops; }
    // One line per operation: "3 write /dir/quintabl.dat (failed)".
    QString describe() const;

    // From now on no file can be made without a name (O_TMPFILE), as on a
    // file system that does not offer it; those tries are not counted.
    void refuseUnnamedFiles() { m_refuseUnnamed = true; }

    static QString modeName(Mode mode);

private:
    int answer(FileAccess::Op op, const QString& path);

    int m_n = 0;
    Mode m_mode = Mode::Once;
    int m_error = EIO;
    int m_failures = 0;
    bool m_refuseUnnamed = false;
    QList<Operation> m_ops;
};
