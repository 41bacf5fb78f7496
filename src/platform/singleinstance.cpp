#include "singleinstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray ActivateRequest("activate\n");

// The user id of the process at the other end, or -1 when unknown.
qint64 peerUid(const QLocalSocket* socket)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

bool sameUser(const QLocalSocket* socket)
{
    return peerUid(socket) == qint64(getuid());
}

// Asks a running copy to come forward; false when none of ours answers.
bool askRunningCopy(const QString& name)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000))
        return false;
    if (!sameUser(&socket)) // someone else holds our name: not our copy
        return false;
    socket.write(ActivateRequest);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(500);
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& programDirectory, QObject* parent)
    : QObject(parent), m_name(serverName(programDirectory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& programDirectory)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qulonglong(getuid())));
    hash.addData(QByteArrayView("\n"));
    hash.addData(programDirectory.toUtf8());
    return QStringLiteral("quintabell-") + QString::fromLatin1(hash.result().toHex().left(24));
}

bool SingleInstance::claim()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (askRunningCopy(m_name))
            return false;
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server->listen(m_name)) {
            m_server = server;
            connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
            return true;
        }
        delete server;
        // Another copy took the name a moment ago: ask it on the next round.
        usleep(100 * 1000);
    }
    // Neither asking nor listening worked; running is better than not starting.
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->canReadLine() && socket->readLine() == ActivateRequest)
                emit activationRequested();
        });
        if (socket->canReadLine() && socket->readLine() == ActivateRequest)
            emit activationRequested();
    }
}
