#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace qy {
namespace {

const QByteArray kActivate = "activate\n";

QString lockPathFor(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("quillary.lock")); }

} // namespace

QString SingleInstance::serverNameFor(const QString &dataDir)
{
    // The directory is per user (and per test profile), so its hash names a
    // socket no other user's copy would pick.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(QDir(dataDir).absolutePath()).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("quillary-") + QString::fromLatin1(digest.toHex().left(24));
}

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent), m_lockPath(lockPathFor(dataDir)), m_serverName(serverNameFor(dataDir)), m_lock(m_lockPath)
{
    QDir().mkpath(dataDir);
    // Only a dead owner makes the lock stale, never its age: a copy that has
    // run for days still owns the profile.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_owner)
        m_lock.unlock();
}

bool SingleInstance::claim(int waitForOwnerMs)
{
    if (m_owner)
        return true;
    if (m_lock.tryLock(0)) {
        m_owner = true;
        listen();
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // The lock file can't be made at all (a read-only profile): starting
        // is better than refusing to, and the settings store says what it can
        // and can't keep.
        qWarning("Quillary: the single-instance lock could not be created; starting anyway.");
        m_owner = true;
        listen();
        return true;
    }
    // Another copy owns the profile: ask it for its window.
    const QDeadlineTimer deadline(waitForOwnerMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(250)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(100); // the owner may still be starting
    } while (!deadline.hasExpired());
    qWarning("Quillary is already running for this user.");
    return false;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock, so a socket of this name can only be a leftover of a
    // copy that crashed.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qWarning("Quillary: second starts can't reach this window (%s).", qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto readRequest = [this, socket] {
                // Only the one request is understood; anything longer is not ours.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (socket->canReadLine() && socket->readLine() == kActivate)
                    emit activationRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, readRequest);
            readRequest();
        }
    });
}

} // namespace qy
