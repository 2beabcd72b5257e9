/*
 * Resolves the vault password and the fallback label at most once per run each, using a keychain
 * secret where possible and otherwise the deployment's installation value. Each secret has a
 * shared Slot. The first caller marks it started, reads or creates the keychain entry, stores the
 * result and resumes every caller that suspended on the slot meanwhile. Callers that come after
 * the slot is done get the stored value at once.
 */
#include "security/KeyProtection.h"

#include "security/Crypto.h"

namespace qy {

namespace {

constexpr int kSecretBytes = 32;

struct SlotAwaiter
{
    // Taken from slot->done when the awaiter is made; true means the value is ready and no
    // suspension happens.
    bool ready;
    std::vector<std::coroutine_handle<>> *waiters;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};

} // namespace

QString KeyProtection::vaultSecretName() { return QStringLiteral("vault-secret"); }
QString KeyProtection::fallbackSecretName() { return QStringLiteral("fallback-secret"); }

KeyProtection::KeyProtection(KeychainApi *keychain, const DeploymentSettings &deployment)
    : m_keychain(keychain), m_deployment(deployment)
{
}

// Stays "" until the vault slot is done, even while a resolve is under way.
QString KeyProtection::mode() const { return m_vault->done ? m_vault->value.mode : QString(); }

QString KeyProtection::modeText(const QString &mode)
{
    if (mode == protection::keychain)
        return QStringLiteral("device keychain");
    if (mode == protection::installation)
        return QStringLiteral("installation password");
    return QString();
}

QCoro::Task<ProtectionSecret> KeyProtection::vaultPassword()
{
    auto resolving = resolve(m_vault, vaultSecretName(), m_deployment.vaultPassword);
    co_return co_await std::move(resolving);
}

QCoro::Task<ProtectionSecret> KeyProtection::fallbackLabel()
{
    auto resolving = resolve(m_fallback, fallbackSecretName(), m_deployment.fallbackLabel);
    co_return co_await std::move(resolving);
}

QCoro::Task<ProtectionSecret> KeyProtection::resolve(std::shared_ptr<Slot> slot, QString name,
                                                     QString installation)
{
    if (slot->started) {
        SlotAwaiter waiting{slot->done, &slot->waiters};
        co_await waiting;
        co_return slot->value;
    }
    // Set before the first co_await, so a second call that arrives while the keychain read is
    // pending waits instead of reading again.
    slot->started = true;
    ProtectionSecret out;
    out.installation = installation;
    out.secret = installation;
    out.mode = protection::installation;
    if (m_keychain) {
        auto reading = m_keychain->read(name);
        const KeychainReply got = co_await std::move(reading);
        // An Ok reply with an empty secret, or any status other than Ok or NotFound, keeps the
        // installation value.
        if (got.status == KeychainReply::Status::Ok && !got.secret.isEmpty()) {
            out.secret = QString::fromLatin1(got.secret);
            out.mode = protection::keychain;
        } else if (got.status == KeychainReply::Status::NotFound) {
            // First use on this account: make the secret and keep it only
            // when the keychain really took it.
            const QByteArray fresh = crypto::randomBytes(kSecretBytes).toBase64();
            // An empty draw from the random source gives an empty string, so nothing is written
            // and the installation value stays.
            if (fresh.size() >= kSecretBytes) {
                auto writing = m_keychain->write(name, fresh);
                const KeychainReply put = co_await std::move(writing);
                if (put.status == KeychainReply::Status::Ok) {
                    out.secret = QString::fromLatin1(fresh);
                    out.mode = protection::keychain;
                    out.created = true;
                }
            }
        }
    }
    slot->value = out;
    slot->done = true;
    // The list is swapped out before resuming, so each waiter is resumed once and sees done
    // already true.
    for (auto h : std::exchange(slot->waiters, {}))
        h.resume();
    co_return out;
}

} // namespace qy
