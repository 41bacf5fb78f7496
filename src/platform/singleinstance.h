#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>

class QSocketNotifier;

// Lets one copy of the program run per user and program directory. The first
// copy listens on a name made from both; a later copy asks it to come to the
// front and ends. The name lives in the abstract socket namespace, so it
// vanishes with the process: a copy that was killed blocks no later start.
//
// Plain local sockets on the event loop's notifiers: the start then loads no
// network library for a check that never leaves the machine.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The listening name for a program directory (and this user).
    static QString serverName(const QString& programDirectory);

    // True when this is the only copy, which now listens for later ones.
    // False when another copy of the same user runs: it has been asked to
    // come to the front, and this copy should end.
    bool claim();

signals:
    // A later copy asked this one to come to the front.
    void activationRequested();

private:
    struct Caller
    {
        QSocketNotifier* notifier = nullptr;
        QByteArray pending; // what has come of the line so far
    };

    bool listen();
    void acceptConnection();
    void readFrom(int fd);
    void drop(int fd);

    QString m_name;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, Caller> m_callers;
};
