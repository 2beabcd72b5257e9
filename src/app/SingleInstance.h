#pragma once
// One running copy of the app per user profile. Two copies on one profile
// would write the same settings store and vault behind each other's backs, so
// a second start hands over to the first (which comes to the front) and exits.
//
// Ownership is a lock file in the profile's data directory (QLockFile): it
// records the owner's process id, so a lock left by a crashed or killed copy
// is recognised as stale and taken over instead of blocking every later start.
// The owner also listens on a local socket whose name is derived from the
// data directory (per user and per profile, reachable only by this user);
// a second start connects to it to ask for the window. A socket file left
// behind by a crash is removed before listening.

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace qy {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // dataDir: the per-user application data directory (created if missing).
    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the running copy. True: this process owns the profile
    // now. False: another copy runs; it has been asked to come to the front
    // (waiting up to waitForOwnerMs for it to listen, as it may be starting
    // too) and this process should exit.
    bool claim(int waitForOwnerMs = 3000);

    bool isOwner() const { return m_owner; }
    QString serverName() const { return m_serverName; }
    QString lockFilePath() const { return m_lockPath; }

    // The socket name for a data directory.
    static QString serverNameFor(const QString &dataDir);

signals:
    // A second start asked for the window.
    void activationRequested();

private:
    void listen();

    QString m_lockPath;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    bool m_owner = false;
};

} // namespace qy
