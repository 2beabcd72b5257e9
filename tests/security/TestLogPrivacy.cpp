/*
 * Feeds numbered canary strings through the event log, the diagnostic log and the diagnostic copy
 * and export paths, then searches the clipboard text, the saved files and the settings database
 * bytes for each canary. The event log and the diagnostic log write to one SettingsStore, and a
 * fake clipboard and a fake file saver capture whatever leaves by copy or export. The -wal file is
 * read twice: once while the store is still open, and again after the scope closes it, so that
 * content reaching the disk by either route is caught.
 */
#include "security/DiagnosticLog.h"
#include "security/EventLog.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace qy;

// Sends marked secrets and content through every logging entry point and then
// looks for them in the raw bytes of the settings database and its write-ahead
// log: what the logs promise to drop must never reach the disk.
class TestLogPrivacy : public QObject
{
    Q_OBJECT
private slots:
    void canariesNeverReachTheDisk();
};

namespace {

// The number is zero-padded to three digits, so canary(7) is "CANARY007XQZ". With one fixed width
// and the fixed ends, no canary can appear inside another, and a hit names exactly one value.
QString canary(int n) { return QStringLiteral("CANARY%1XQZ").arg(n, 3, 10, QLatin1Char('0')); }

// Returns an empty array when the file cannot be opened, for example a -wal file that is absent.
// Every contains() check then passes, which is why the test first checks for "privacy_probe".
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestLogPrivacy::canariesNeverReachTheDisk()
{
    test::TestProfile profile;
    const QString dbPath = profile.settingsPath();
    QStringList canaries;
    // Each call appends one canary numbered by the list's current size, so the first is
    // CANARY000XQZ. Every value the test plants is therefore in the list that the final loops
    // check.
    const auto next = [&] {
        canaries << canary(canaries.size());
        return canaries.last();
    };
    test::FakeClipboard clipboard;
    test::FakeFileSave files;
    // Filled while the store is still open, since the -wal file may be checkpointed and emptied or
    // removed once the store closes.
    QByteArray walDuringRun;
    {
        SettingsStore store(dbPath);
        const auto now = [] { return QDateTime::currentDateTimeUtc(); };
        EventLog events(store, now);
        DiagnosticLog diagnostics(store, &clipboard, &files, now);

        // Events: the six content members at the top level, for ordinary events and audit runs.
        for (const char *action : {"config_save_admin", "qa_run", "qa_run_failed", "event_log_cleared"}) {
            QJsonObject d{{"ticketId", "ZD-PRIV"}, {"marker", "privacy_probe"}};
            for (const char *m : {"apiKey", "transcript", "wrapNotes", "policyText", "qaJson", "resultText"})
                d.insert(QLatin1String(m), next());
            events.logEvent(QLatin1String(action) == QLatin1String("config_save_admin") ? QStringLiteral("admin")
                                                                                       : QStringLiteral("manager"),
                            QLatin1String(action), d);
        }
        // The record written after the clear, through recordEvent, must also drop its apiKey.
        events.clearEventLog(QStringLiteral("ws"));
        QJsonObject d{{"marker", "privacy_probe"}, {"apiKey", next()}};
        events.recordEvent(QStringLiteral("admin"), QStringLiteral("after_clear"), d);

        // Diagnostics: sensitive names, sensitive words in values, long texts,
        // long lists and deep nesting.
        QJsonArray longList;
        // Twelve plain items come first, then eight canaries at indexes 12 to 19, at the tail of a
        // long list.
        for (int i = 0; i < 20; ++i)
            longList.append(i < 12 ? QStringLiteral("item") : next());
        QJsonObject deep{{"l1", QJsonObject{{"l2", QJsonObject{{"l3", QJsonObject{{"l4", next()}}}}}}}};
        const QJsonObject diag{
            {"message", "privacy_probe: Try a shorter transcript " + next()},
            {"apiKey", next()},
            {"API_KEY", next()},
            {"context", QJsonObject{{"wrapNotes", next()}, {"policyText", next()}, {"note", "qaJson " + next()}}},
            {"long", QString(420, QLatin1Char('a')) + next()},
            {"list", longList},
            {"deep", deep},
            {"resultText", next()},
        };
        // The same object is recorded under three scopes, and a fourth time through record(),
        // whose returned object is then copied.
        for (const char *scope : {"app", "agent", "Manager Audit"})
            diagnostics.recordDiagnostic(QLatin1String(scope), QStringLiteral("runtime_error"), diag);
        const QJsonObject extra = diagnostics.record(QStringLiteral("Admin Control"), QStringLiteral("render_error"), diag);
        diagnostics.copyDiagnosticLog(extra);
        // With the clipboard refusing, the asserts below still expect one clipboard write and two
        // file saves. The refused copy must therefore end as a file save, next to the export.
        clipboard.refuse = true;
        diagnostics.copyDiagnosticLog(QJsonObject{{"transcript", next()}});
        diagnostics.exportDiagnosticLog(QJsonObject{{"apiKey", next()}});

        // What left through the clipboard and the file is redacted too.
        QCOMPARE(clipboard.writes.size(), 1);
        QCOMPARE(files.saves.size(), 2);
        // The clipboard text is searched as a string, and each saved file's content as UTF-8
        // bytes.
        for (const QString &c : canaries) {
            QVERIFY2(!clipboard.writes.first().contains(c), qPrintable(c));
            for (const auto &saved : files.saves)
                QVERIFY2(!saved.content.contains(c.toUtf8()), qPrintable(c));
        }
        walDuringRun = fileBytes(dbPath + QStringLiteral("-wal"));
    }

    const QByteArray db = fileBytes(dbPath);
    const QByteArray walAfter = fileBytes(dbPath + QStringLiteral("-wal"));
    // Proves the right files were read: the plain marker must appear in the database or in the
    // -wal file captured during the run.
    QVERIFY(db.contains("privacy_probe") || walDuringRun.contains("privacy_probe")); // we read the right files
    // The run plants 44 canaries: 24 in events, 1 after the clear, 8 in the list, 1 deep, 8 more
    // in diag, and 1 each for the refused copy and the export. This check catches a loop that was
    // silently skipped.
    QVERIFY(canaries.size() > 30);
    for (const QString &c : canaries) {
        const QByteArray bytes = c.toUtf8();
        QVERIFY2(!db.contains(bytes), qPrintable(c + QStringLiteral(" in settings.sqlite3")));
        QVERIFY2(!walDuringRun.contains(bytes), qPrintable(c + QStringLiteral(" in the -wal file")));
        QVERIFY2(!walAfter.contains(bytes), qPrintable(c + QStringLiteral(" in the -wal file")));
    }
}

QTEST_GUILESS_MAIN(TestLogPrivacy)
#include "TestLogPrivacy.moc"
