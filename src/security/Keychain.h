#pragma once
// The operating system's credential store (Secret Service or KWallet on
// Linux, Credential Manager on Windows, Keychain on macOS), reached through
// QtKeychain. It holds the two random secrets that protect the AI key at
// rest: the vault password and the fallback record's pass phrase. Both are
// unlocked by the user's login, so a copy of the profile folder alone opens
// nothing.
//
// Every operation is an asynchronous QtKeychain job with a time limit: a
// keyring that waits for an unlock prompt nobody answers counts as
// unavailable instead of stalling the key store.
//
// KeychainApi is the seam the key protection talks to, so tests can give an
// in-memory keychain that is present, absent, refusing or forgetful.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace qy {

struct KeychainReply
{
    enum class Status {
        Ok,          // read: secret holds the value; write: stored
        NotFound,    // read only: no entry under that name
        Unavailable, // no keychain, locked, refused or timed out
    };
    Status status = Status::Unavailable;
    QByteArray secret;
    // Why the keychain could not be used (never holds a secret).
    QString error;
};

class KeychainApi
{
public:
    virtual ~KeychainApi() = default;
    virtual QCoro::Task<KeychainReply> read(QString name) = 0;
    virtual QCoro::Task<KeychainReply> write(QString name, QByteArray secret) = 0;
};

// The real credential store under the service "com.quillary.desktop" of the
// current user.
class SystemKeychain final : public KeychainApi
{
public:
    static QString serviceName(); // "com.quillary.desktop"

    explicit SystemKeychain(int timeoutMs = 10000) : m_timeoutMs(timeoutMs) {}

    QCoro::Task<KeychainReply> read(QString name) override;
    QCoro::Task<KeychainReply> write(QString name, QByteArray secret) override;

private:
    int m_timeoutMs;
};

} // namespace qy
