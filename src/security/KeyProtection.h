#pragma once
// What protects the AI key at rest. Where the device has a keychain, the
// vault password and the fallback record's pass-phrase label are random
// 32-byte secrets created on first use and kept there; a copy of the profile
// folder then opens nothing without the user's login. Where there is no
// keychain (no Secret Service on the session bus, locked, refused, or too
// slow to answer) the deployment's installation password and fallback label
// apply, as they always did.
//
// Each secret is resolved once per run and shared by every caller. The
// installation value is always handed along too, so stores written before
// the keychain was in use still open and can be moved over.

#include "host/DeploymentSettings.h"
#include "security/Keychain.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <vector>

namespace qy {

namespace protection {
inline const QString keychain = QStringLiteral("keychain");
inline const QString installation = QStringLiteral("installation");
} // namespace protection

struct ProtectionSecret
{
    QString secret;       // what to use now
    QString mode;         // protection::keychain or protection::installation
    QString installation; // the deployment's value, for stores written before the keychain
    bool created = false; // the keychain secret was made in this run
};

class KeyProtection
{
public:
    static QString vaultSecretName();    // "vault-secret"
    static QString fallbackSecretName(); // "fallback-secret"

    // keychain may be null: the installation values then always apply.
    KeyProtection(KeychainApi *keychain, const DeploymentSettings &deployment);

    QCoro::Task<ProtectionSecret> vaultPassword();
    QCoro::Task<ProtectionSecret> fallbackLabel();

    // The mode of the vault password once resolved ("" before), for the
    // API key card's hint.
    QString mode() const;
    // "device keychain" or "installation password" ("" before resolving).
    static QString modeText(const QString &mode);

private:
    struct Slot
    {
        bool done = false;
        bool started = false;
        ProtectionSecret value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    QCoro::Task<ProtectionSecret> resolve(std::shared_ptr<Slot> slot, QString name, QString installation);

    KeychainApi *m_keychain;
    const DeploymentSettings &m_deployment;
    std::shared_ptr<Slot> m_vault = std::make_shared<Slot>();
    std::shared_ptr<Slot> m_fallback = std::make_shared<Slot>();
};

} // namespace qy
