// How long the UI thread can stall while the key store works. A 5 ms timer
// ticks on the UI thread while a save runs with the real Argon2id vault (and,
// in the second case, with a vault that refuses writes so the PBKDF2 fallback
// runs too); the largest gap between ticks is the worst stall the window would
// see. Goal: below 50 ms. Run: ./build/bin/BenchKeyStore
//
// Inputs: a fresh profile per case (first save: salt creation, Argon2id with
// 64 MiB / 3 passes, client creation, record write, atomic snapshot write),
// a 51-character key.

#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace qy;

namespace {

// Forwards to the real vault but refuses every record write.
class RefusingVault final : public SecretVaultApi
{
public:
    explicit RefusingVault(SecretVault &real) : m_real(real) {}
    QCoro::Task<VaultReply> initialize(QString p, QString pw) override { return m_real.initialize(p, pw); }
    QCoro::Task<VaultReply> loadClient(QString p, QString c) override { return m_real.loadClient(p, c); }
    QCoro::Task<VaultReply> createClient(QString p, QString c) override { return m_real.createClient(p, c); }
    QCoro::Task<VaultRecordReply> getStoreRecord(QString p, QString c, QString k) override
    {
        return m_real.getStoreRecord(p, c, k);
    }
    QCoro::Task<VaultReply> saveStoreRecord(QString, QString, QString, QByteArray, std::optional<qint64>) override
    {
        co_return VaultReply::failure(QStringLiteral("refused"));
    }
    QCoro::Task<VaultRecordReply> removeStoreRecord(QString p, QString c, QString k) override
    {
        return m_real.removeStoreRecord(p, c, k);
    }
    QCoro::Task<VaultReply> save(QString p) override { return m_real.save(p); }

private:
    SecretVault &m_real;
};

struct GapProbe
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 maxGap = 0;
    int ticks = 0;

    GapProbe()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            maxGap = qMax(maxGap, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        timer.start();
    }
};

SaveConfigurationRequest request()
{
    SaveConfigurationRequest r;
    r.provider = QStringLiteral("openai");
    r.model = QStringLiteral("gpt-x");
    r.apiKey = QStringLiteral("sk-bench-0123456789abcdef0123456789abcdef0123456789");
    r.workspaceId = QStringLiteral("Bench");
    return r;
}

} // namespace

class BenchKeyStore : public QObject
{
    Q_OBJECT
private slots:
    void uiStallDuringSave_data();
    void uiStallDuringSave();
};

void BenchKeyStore::uiStallDuringSave_data()
{
    QTest::addColumn<bool>("vaultRefuses");
    QTest::newRow("vault save (Argon2id)") << false;
    QTest::newRow("fallback save (Argon2id + 6 repairs + PBKDF2)") << true;
}

void BenchKeyStore::uiStallDuringSave()
{
    QFETCH(bool, vaultRefuses);
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    AppContext ctx;
    ctx.store = &store;
    store.writeText(key::workspaceId, QStringLiteral("Bench"));
    SecretVault real(QDir(profile.root()).filePath(QStringLiteral("salt.txt")));
    RefusingVault refusing(real);
    KeyStore keys(ctx, vaultRefuses ? static_cast<SecretVaultApi &>(refusing) : real);
    keys.setSnapshotPath(QDir(profile.root()).filePath(QStringLiteral("quillary.vault")));

    GapProbe probe;
    QElapsedTimer total;
    total.start();
    KeyActionOutcome out;
    QBENCHMARK_ONCE {
        QCoro::waitFor(keys.loadAtStartup());
        out = QCoro::waitFor(keys.saveConfiguration(request()));
    }
    // One more round-trip through the fallback read when it was used.
    if (vaultRefuses) {
        auto reread = keys.readFallbackApiKey(FallbackIdentity{});
        QVERIFY(!QCoro::waitFor(reread).isEmpty());
    }
    probe.timer.stop();
    QVERIFY2(out.ok, qPrintable(out.error));
    qInfo("%s: total %lld ms, %d ticks, max UI gap %lld ms, state %s", QTest::currentDataTag(),
          total.elapsed(), probe.ticks, probe.maxGap, qPrintable(keys.state()));
}

QTEST_GUILESS_MAIN(BenchKeyStore)
#include "BenchKeyStore.moc"
