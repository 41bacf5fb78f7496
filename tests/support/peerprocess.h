#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// For the tests of the one-copy check: instancepeer processes beside the
// test, under another user's id where it needs one (see instancepeer.cpp).
namespace PeerProcess {

// A user id that no account has: a stranger for tests run as root.
inline uid_t strangerUid()
{
    for (uid_t uid = 61000; uid < 65000; ++uid) {
        if (!::getpwuid(uid))
            return uid;
    }
    return 65534;
}

// The name a socket is listed under in /proc/net/unix (a path, or "@" and
// an abstract name) whose name ends in `name`; empty when none is.
inline QString listedName(const QString& name)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() >= 8 && columns.last().endsWith(name.toUtf8()))
            return QString::fromUtf8(columns.last());
    }
    return QString();
}

// A copy of the executable `exe` that anybody may run, in `dir`, which is
// opened to all: a stranger cannot reach into a build tree of root's.
inline QString publicCopy(const QString& exe, const QTemporaryDir& dir)
{
    const QString copy = dir.path() + QStringLiteral("/instancepeer");
    if (::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0 || !QFile::copy(exe, copy) ||
        ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
        return QString();
    return copy;
}

// One instancepeer process, read line by line.
class Peer
{
public:
    Peer(const QString& exe, const QStringList& args, bool asStranger = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asStranger) {
            const QString id = QString::number(strangerUid());
            m_process.start(QStringLiteral("setpriv"),
                            QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", exe} +
                                args);
        } else {
            m_process.start(exe, args);
        }
    }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Its next line, or an empty one when none comes within `ms`; the event
    // loop runs meanwhile.
    QByteArray line(int ms = 10000)
    {
        const QDeadlineTimer deadline(ms);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
            QTest::qWait(5);
        }
        return m_process.readLine().trimmed();
    }
    void say(const QByteArray& text)
    {
        m_process.write(text + '\n');
        m_process.waitForBytesWritten(1000);
    }
    // Waits for its end without running the event loop of this process.
    bool waitForEnd() { return m_process.waitForFinished(10000); }
    QByteArray rest() { return m_process.readAll(); }
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

} // namespace PeerProcess
