#include "faultplan.h"

#include <QFileInfo>

#include <csignal>

FaultPlan::FaultPlan() : FaultPlan(0, Mode::Once) {}

FaultPlan::FaultPlan(int n, Mode mode, int error) : m_n(n), m_mode(mode), m_error(error)
{
    FileAccess::setFaultHook(
        [this](FileAccess::Op op, const QString& path) { return answer(op, path); });
}

FaultPlan::~FaultPlan()
{
    FileAccess::setFaultHook({});
}

int FaultPlan::answer(FileAccess::Op op, const QString& path)
{
    // Only a file without a name is opened by the name of its folder.
    if (m_refuseUnnamed && op == FileAccess::Op::Open && QFileInfo(path).isDir())
        return EOPNOTSUPP;
    const int number = int(m_ops.size()) + 1;
    const bool hit = m_n > 0 && (m_mode == Mode::FromThenOn ? number >= m_n : number == m_n);
    if (hit && m_mode == Mode::Kill)
        std::raise(SIGKILL);
    m_ops.append({op, path, hit});
    if (!hit)
        return 0;
    ++m_failures;
    return m_error;
}

QString FaultPlan::describe() const
{
    QStringList lines;
    for (int i = 0; i < m_ops.size(); ++i)
        lines << QStringLiteral("%1 %2 %3%4")
                     .arg(i + 1)
                     .arg(FileAccess::opName(m_ops[i].op), m_ops[i].path,
                          m_ops[i].failed ? QStringLiteral(" (failed)") : QString());
    return lines.join(u'\n');
}

QString FaultPlan::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Once:
        return QStringLiteral("once");
    case Mode::FromThenOn:
        return QStringLiteral("from then on");
    case Mode::Kill:
        return QStringLiteral("killed");
    }
    return QString();
}
