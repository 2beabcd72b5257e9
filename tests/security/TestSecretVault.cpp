/*
 * Tests SecretVault against files in a fresh per-test profile: a record is written through the
 * initialize, createClient, saveStoreRecord, save sequence and then read back by new vault objects
 * as after a restart. The salt file is created once at 32 bytes and is never rewritten. A salt of
 * the wrong size is replaced only on a first run. A failed initialize changes no file on disk and
 * blocks later writes through that vault object. The file helpers read and write raw bytes so that
 * the tests can damage the files.
 */
#include "security/SecretVault.h"
#include "support/TestProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace qy;

namespace {

// Returns an empty array for a missing file, so a deleted salt and an empty one read alike;
// failedOpenTouchesNothing checks existence separately.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first. A failed QVERIFY here returns only from this helper, and
// the calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QString kPassword = QStringLiteral("brindle-moss-key-04");
const QString kClient = QStringLiteral("quillary");
const QString kRecord = QStringLiteral("openai_api_key");

// Writes one record through a fresh vault object and saves it.
void saveOneRecord(const QString &salt, const QString &snapshot, const QByteArray &value)
{
    SecretVault vault(salt);
    QVERIFY(QCoro::waitFor(vault.initialize(snapshot, kPassword)).ok);
    QVERIFY(QCoro::waitFor(vault.createClient(snapshot, kClient)).ok);
    QVERIFY(QCoro::waitFor(vault.saveStoreRecord(snapshot, kClient, kRecord, value, std::nullopt)).ok);
    QVERIFY(QCoro::waitFor(vault.save(snapshot)).ok);
}

} // namespace

class TestSecretVault : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTripAcrossReopen();
    void saltCreatedOnceAndReused();
    void saltSize_data();
    void saltSize();
    void failedOpenTouchesNothing_data();
    void failedOpenTouchesNothing();

private:
    // QtTest calls init() before and cleanup() after each test function and each data row, so
    // every row starts with its own empty profile.
    std::unique_ptr<test::TestProfile> m_profile;
    QString m_salt, m_snapshot;
};

void TestSecretVault::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    // The default paths are read only after the profile exists, and the checks below confirm that
    // they lie inside it.
    m_salt = SecretVault::defaultSaltPath();
    m_snapshot = SecretVault::defaultSnapshotPath();
    QVERIFY(m_salt.startsWith(QDir::toNativeSeparators(m_profile->root())));
    QVERIFY(m_snapshot.endsWith(QStringLiteral("quillary.vault")));
}

void TestSecretVault::cleanup() { m_profile.reset(); }

void TestSecretVault::roundTripAcrossReopen()
{
    saveOneRecord(m_salt, m_snapshot, QByteArray("sk-round-trip-ü"));
    QVERIFY(QFileInfo::exists(m_snapshot));
    // The snapshot must not hold the plaintext value.
    QVERIFY(!readBytes(m_snapshot).contains("sk-round-trip"));

    {
        SecretVault vault(m_salt);
        const VaultReply opened = QCoro::waitFor(vault.initialize(m_snapshot, kPassword));
        QVERIFY2(opened.ok, qPrintable(opened.error));
        // Loading a client that was never created fails, while the saved one loads.
        QVERIFY(!QCoro::waitFor(vault.loadClient(m_snapshot, QStringLiteral("other"))).ok);
        QVERIFY(QCoro::waitFor(vault.loadClient(m_snapshot, kClient)).ok);
        const VaultRecordReply got = QCoro::waitFor(vault.getStoreRecord(m_snapshot, kClient, kRecord));
        QVERIFY(got.ok);
        QCOMPARE(got.value.value_or(QByteArray()), QByteArray("sk-round-trip-ü"));

        // Removal without save is not durable; with save it is.
        const VaultRecordReply removed = QCoro::waitFor(vault.removeStoreRecord(m_snapshot, kClient, kRecord));
        // Removal returns the value it removed; with no save() afterwards, the next vault still
        // finds the record.
        QCOMPARE(removed.value.value_or(QByteArray()), QByteArray("sk-round-trip-ü"));
    }
    {
        SecretVault vault(m_salt);
        QVERIFY(QCoro::waitFor(vault.initialize(m_snapshot, kPassword)).ok);
        QVERIFY(QCoro::waitFor(vault.getStoreRecord(m_snapshot, kClient, kRecord)).value.has_value());
        QVERIFY(QCoro::waitFor(vault.removeStoreRecord(m_snapshot, kClient, kRecord)).ok);
        QVERIFY(QCoro::waitFor(vault.save(m_snapshot)).ok);
    }
    SecretVault vault(m_salt);
    QVERIFY(QCoro::waitFor(vault.initialize(m_snapshot, kPassword)).ok);
    const VaultRecordReply gone = QCoro::waitFor(vault.getStoreRecord(m_snapshot, kClient, kRecord));
    QVERIFY(gone.ok);
    // A record that is missing is reported as ok but with no value, not as an error.
    QVERIFY(!gone.value.has_value());
}

void TestSecretVault::saltCreatedOnceAndReused()
{
    QVERIFY(!QFileInfo::exists(m_salt));
    saveOneRecord(m_salt, m_snapshot, "k1");
    const QByteArray salt = readBytes(m_salt);
    // The salt is 32 bytes, and the second save leaves its bytes and its modification time
    // unchanged.
    QCOMPARE(salt.size(), 32);
    const QDateTime written = QFileInfo(m_salt).lastModified();

    saveOneRecord(m_salt, m_snapshot, "k2");
    QCOMPARE(readBytes(m_salt), salt);
    QCOMPARE(QFileInfo(m_salt).lastModified(), written);
}

void TestSecretVault::saltSize_data()
{
    QTest::addColumn<int>("saltBytes");
    QTest::addColumn<bool>("vaultExists");
    QTest::addColumn<bool>("opens");
    // A short salt with no vault yet is an interrupted first run: replaced.
    QTest::newRow("short, first run") << 10 << false << true;
    QTest::newRow("empty, first run") << 0 << false << true;
    // Any wrong size is refused once a vault exists, and a 33-byte salt is refused even on a first
    // run, so only short or empty salts count as interrupted.
    QTest::newRow("short, vault exists") << 31 << true << false;
    QTest::newRow("empty, vault exists") << 0 << true << false;
    QTest::newRow("long, first run") << 33 << false << false;
    QTest::newRow("long, vault exists") << 64 << true << false;
}

void TestSecretVault::saltSize()
{
    QFETCH(int, saltBytes);
    QFETCH(bool, vaultExists);
    QFETCH(bool, opens);
    // When a vault is wanted it is created first with a real salt, and that salt is then
    // overwritten with saltBytes 'x' bytes.
    if (vaultExists)
        saveOneRecord(m_salt, m_snapshot, "k");
    writeBytes(m_salt, QByteArray(saltBytes, 'x'));
    const QByteArray vaultBefore = readBytes(m_snapshot);

    SecretVault vault(m_salt);
    const VaultReply r = QCoro::waitFor(vault.initialize(m_snapshot, kPassword));
    QCOMPARE(r.ok, opens);
    // On success the salt has been replaced by a 32-byte one; on failure the salt and the vault
    // are byte-for-byte unchanged and writes stay blocked.
    if (opens) {
        QCOMPARE(readBytes(m_salt).size(), 32);
    } else {
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(readBytes(m_salt), QByteArray(saltBytes, 'x'));
        QCOMPARE(readBytes(m_snapshot), vaultBefore);
        QVERIFY(!QCoro::waitFor(vault.createClient(m_snapshot, kClient)).ok);
    }
}

void TestSecretVault::failedOpenTouchesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("one byte flipped") << "flipped";
    QTest::newRow("not a vault") << "garbage";
    QTest::newRow("foreign password") << "password";
    QTest::newRow("salt deleted") << "salt-deleted";
    QTest::newRow("salt replaced") << "salt-replaced";
}

void TestSecretVault::failedOpenTouchesNothing()
{
    QFETCH(QString, fault);
    saveOneRecord(m_salt, m_snapshot, "sk-precious");
    QByteArray vaultBytes = readBytes(m_snapshot);
    QString password = kPassword;
    if (fault == QLatin1String("truncated"))
        writeBytes(m_snapshot, vaultBytes.left(vaultBytes.size() - 5));
    else if (fault == QLatin1String("flipped")) {
        // Flips the lowest bit of the middle byte, so the length stays the same while the content
        // no longer matches.
        vaultBytes[vaultBytes.size() / 2] = char(vaultBytes[vaultBytes.size() / 2] ^ 0x01);
        writeBytes(m_snapshot, vaultBytes);
    } else if (fault == QLatin1String("garbage"))
        writeBytes(m_snapshot, QByteArray(200, 'g'));
    else if (fault == QLatin1String("password"))
        password = QStringLiteral("some-other-password");
    else if (fault == QLatin1String("salt-deleted"))
        QVERIFY(QFile::remove(m_salt));
    else if (fault == QLatin1String("salt-replaced"))
        writeBytes(m_salt, QByteArray(32, 's'));

    // The state is captured after the fault, so the asserts below check only what initialize
    // itself changes.
    const QByteArray vaultBefore = readBytes(m_snapshot);
    const bool saltExisted = QFileInfo::exists(m_salt);
    const QByteArray saltBefore = readBytes(m_salt);
    // The file list of the snapshot folder would reveal any temporary or backup file left behind
    // by the failed open.
    const QStringList dirBefore = QDir(QFileInfo(m_snapshot).absolutePath()).entryList(QDir::Files);

    SecretVault vault(m_salt);
    const VaultReply r = QCoro::waitFor(vault.initialize(m_snapshot, password));
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // The error text never repeats the password that was tried.
    QVERIFY(!r.error.contains(password));
    // Nothing can be written through a snapshot that didn't open.
    QVERIFY(!QCoro::waitFor(vault.createClient(m_snapshot, kClient)).ok);
    QVERIFY(!QCoro::waitFor(vault.save(m_snapshot)).ok);

    QCOMPARE(readBytes(m_snapshot), vaultBefore);
    QCOMPARE(QFileInfo::exists(m_salt), saltExisted);
    QCOMPARE(readBytes(m_salt), saltBefore);
    QCOMPARE(QDir(QFileInfo(m_snapshot).absolutePath()).entryList(QDir::Files), dirBefore);
}

QTEST_GUILESS_MAIN(TestSecretVault)
#include "TestSecretVault.moc"
