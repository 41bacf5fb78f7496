#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <map>

class QSocketNotifier;
class QTimer;

// Lets one copy of the program run per user and program directory. The first
// copy listens on a local socket named from the program directory; a later
// copy asks it to come to the front and ends.
//
// The socket lives in a folder only the user can enter, so nobody else can
// take its name or answer on it, and each side checks that the other runs as
// the same user. Start-ups take turns under a lock in that folder, so of two
// copies started at the same moment exactly one listens; a socket file left
// by a copy that was killed refuses connections and is replaced.
//
// The listening copy never waits on a caller: it talks to a few at a time
// and drops each after one line or a short time.
//
// Plain local sockets on the event loop's notifiers: the start then loads no
// network library for a check that never leaves the machine.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder the sockets live in: $XDG_RUNTIME_DIR when it is a folder of
    // this user's that nobody else may enter, else "quintabell-" and the user
    // id in the temporary folder, checked the same way (and made, with
    // `create`, when it is missing). Empty when neither will do; `why` then
    // says what is wrong with it.
    static QString socketFolder(bool create = true, QString* why = nullptr);

    // The socket's file name in that folder for a program directory.
    static QString serverName(const QString& programDirectory);

    // Who listens on the socket at `path`.
    enum class Listener {
        None,    // nobody: no socket there, or one whose copy has ended
        Ours,    // a process of this user's; its id in `pid`
        Busy,    // someone who takes no more callers just now
        Stranger // a process of another user's
    };
    static Listener probe(const QString& path, qint64* pid = nullptr);

    // True when this is the only copy, which now listens for later ones, or
    // when the check could not be made (see problem()). False when another
    // copy of the same user runs: it has been asked to come to the front, and
    // this copy should end.
    bool claim();

    // Why claim() let this copy run without the check; empty when it made it.
    QString problem() const { return m_problem; }

    // How many callers are served at a time, and how long each may take.
    static constexpr int MaxCallers = 4;
    static constexpr int CallerTimeoutMs = 1000;

signals:
    // A later copy asked this one to come to the front.
    void activationRequested();

private:
    struct Caller
    {
        QSocketNotifier* notifier = nullptr;
        QTimer* deadline = nullptr;
        QByteArray pending; // what has come of the line so far
    };

    bool claimLocked(const QString& path);
    bool listenOn(const QString& path);
    void acceptConnections();
    void readFrom(int fd);
    void drop(int fd);
    void resumeListening();

    QString m_programDirectory;
    QString m_problem;
    QString m_path;         // the socket this copy listens on
    qulonglong m_inode = 0; // its file, so that only this copy's own is removed
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr; // after the process ran out of descriptors
    std::map<int, Caller> m_callers;
};
