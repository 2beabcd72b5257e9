/*
 * Drives EventLogPanel as a widget over a real EventLog, the QA history companion and a fake file
 * saver, finding its parts by object name. The panel follows the log: each logged event updates
 * the badge, the tone, the enabled buttons, the read-only JSON text and summaryChanged. Export
 * passes the displayed records, as the log's JSON, to the saver under a name dated by the panel's
 * clock. Clear goes through the log. Both actions ask the mayAct hook before doing anything, and a
 * failed save is passed to reportFailure.
 */
#include "qa/QaHistory.h"
#include "security/EventLog.h"
#include "security/EventLogPanel.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace qy;

class TestEventLogPanel : public QObject
{
    Q_OBJECT
private slots:
    void emptyThenFilled();
    void exportAndClear();
    void actionsAskFirst();
};

void TestEventLogPanel::emptyThenFilled()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    const QDateTime now(QDate(2025, 8, 1), QTime(23, 59), QTimeZone::utc());
    // now is const and captured by reference, so the log stamps and the export name all use this
    // one time.
    EventLog log(store, [&] { return now; });
    QaHistoryCompanion qaHistory(store);
    log.setCompanion(&qaHistory);
    test::FakeFileSave files;
    // The workspace lambda supplies the name written into the cleared record; the clock lambda
    // supplies the date of the export file name.
    EventLogPanel panel(log, &files, [] { return QStringLiteral("Acme"); }, [&] { return now; });
    panel.show();

    auto *badge = panel.findChild<QLabel *>(QStringLiteral("eventLogBadge"));
    auto *exportButton = panel.findChild<QPushButton *>(QStringLiteral("eventLogExportButton"));
    auto *clearButton = panel.findChild<QPushButton *>(QStringLiteral("eventLogClearButton"));
    auto *text = panel.findChild<QPlainTextEdit *>(QStringLiteral("eventLogText"));
    QVERIFY(badge && exportButton && clearButton && text);
    QCOMPARE(EventLogPanel::title(), QStringLiteral("Audit-Safe Local Event Log"));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("eventLogHint"))->text(),
             QStringLiteral("Manager and Admin actions only. No transcripts, no wrap content, and no secrets are stored here."));
    // Empty state: neutral tone, both buttons disabled and a placeholder text in place of JSON.
    QCOMPARE(badge->text(), QStringLiteral("Empty"));
    QCOMPARE(panel.tone(), QStringLiteral("neutral"));
    QVERIFY(!exportButton->isEnabled());
    QVERIFY(!clearButton->isEnabled());
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->toPlainText(), QStringLiteral("No manager/admin events logged yet."));

    // Any Part logging an event updates the panel.
    QSignalSpy summary(&panel, &EventLogPanel::summaryChanged);
    // A manager event turns the tone to warning; summaryChanged carries the tone as its second
    // argument.
    log.logEvent(QStringLiteral("manager"), QStringLiteral("roi_txt_export"), {});
    QCOMPARE(badge->text(), QStringLiteral("1 event"));
    QCOMPARE(summary.count(), 1);
    QCOMPARE(summary.at(0).at(1).toString(), QStringLiteral("warning"));
    log.logEvent(QStringLiteral("agent"), QStringLiteral("config_auto_sync_success"), {});
    // The badge counts records with a plural form: 1 event, then 2 events.
    QCOMPARE(badge->text(), QStringLiteral("2 events"));
    QVERIFY(exportButton->isEnabled() && clearButton->isEnabled());
    // Every record is shown, whatever its scope, as JSON.
    QCOMPARE(QJsonDocument::fromJson(text->toPlainText().toUtf8()).array(), panel.displayedEvents());
    QVERIFY(text->toPlainText().contains(QStringLiteral("config_auto_sync_success")));
}

void TestEventLogPanel::exportAndClear()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    const QDateTime now(QDate(2025, 8, 1), QTime(23, 59), QTimeZone::utc());
    EventLog log(store, [&] { return now; });
    QaHistoryCompanion qaHistory(store);
    log.setCompanion(&qaHistory);
    test::FakeFileSave files;
    EventLogPanel panel(log, &files, [] { return QStringLiteral("Acme"); }, [&] { return now; });
    log.logEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), {{"ticketId", "ZD-1"}, {"qaScore", 80}});
    log.logEvent(QStringLiteral("admin"), QStringLiteral("policy_card_added"), {});

    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("eventLogExportButton")), Qt::LeftButton);
    QCOMPARE(files.saves.size(), 1);
    // The date in the name comes from the panel's clock.
    QCOMPARE(files.last().name, QStringLiteral("Quillary_Event_Log_2025-08-01.json"));
    QCOMPARE(files.last().mimeType, QStringLiteral("text/plain;charset=utf-8"));
    // The file holds what the panel shows: the log's JSON with the audit fields in order.
    QCOMPARE(QString::fromUtf8(files.last().content), log.toJson(panel.displayedEvents()));
    // The export uses the ordered form: id first, two-space indent.
    QVERIFY(QString::fromUtf8(files.last().content).startsWith(QStringLiteral("[\n  {\n    \"id\": ")));

    // A save that fails says so; a cancelled one doesn't.
    QStringList failures;
    EventLogPanelHooks hooks;
    hooks.reportFailure = [&](const QString &text) { failures << text; };
    panel.setHooks(hooks);
    // The fake saver now refuses, and the refusal text reaches reportFailure with a prefix.
    files.fail = true;
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("eventLogExportButton")), Qt::LeftButton);
    QCOMPARE(failures, QStringList{QStringLiteral(
                           "Event log export failed: Saving was refused. Choose another folder and try again.")});
    // The free exportEventLog with a null saver returns an empty failure text, so nothing would be
    // reported.
    QCOMPARE(exportEventLog(nullptr, panel.exportFileName(), panel.displayedEvents()).failure, QString());

    // Clearing leaves one event_log_cleared record with the panel's workspace name, empties the QA
    // history and resets the badge to 1 event.
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("eventLogClearButton")), Qt::LeftButton);
    QCOMPARE(panel.displayedEvents().size(), 1);
    const QJsonObject r = panel.displayedEvents().at(0).toObject();
    QCOMPARE(r.value(QStringLiteral("action")).toString(), QStringLiteral("event_log_cleared"));
    QCOMPARE(r.value(QStringLiteral("details")).toObject().value(QStringLiteral("workspaceId")).toString(), QStringLiteral("Acme"));
    QCOMPARE(store.readJson(key::qaHistory).toArray().size(), 0);
    QCOMPARE(panel.badgeText(), QStringLiteral("1 event"));
}

// The role is checked in the actions themselves: a click is not the only
// way to press a button (context menu, keyboard, assistive technology).
void TestEventLogPanel::actionsAskFirst()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    const QDateTime now(QDate(2025, 8, 1), QTime(9, 0), QTimeZone::utc());
    EventLog log(store, [&] { return now; });
    QaHistoryCompanion qaHistory(store);
    log.setCompanion(&qaHistory);
    test::FakeFileSave files;
    EventLogPanel panel(log, &files, [] { return QStringLiteral("Acme"); }, [&] { return now; });
    log.logEvent(QStringLiteral("admin"), QStringLiteral("policy_card_added"), {});
    bool allowed = false;
    int asked = 0;
    EventLogPanelHooks hooks;
    hooks.mayAct = [&] {
        ++asked;
        return allowed;
    };
    panel.setHooks(hooks);

    // With mayAct false, each action asks once and does nothing: no file is saved and the log
    // keeps its single record.
    panel.exportLog();
    panel.clearLog();
    QCOMPARE(asked, 2);
    QCOMPARE(files.saves.size(), 0);
    QCOMPARE(log.events().size(), 1);
    QCOMPARE(log.events().at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("policy_card_added"));

    // Once allowed, the same calls save a file and clear the log.
    allowed = true;
    panel.exportLog();
    QCOMPARE(files.saves.size(), 1);
    panel.clearLog();
    QCOMPARE(log.events().at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("event_log_cleared"));
}

QTEST_MAIN(TestEventLogPanel)
#include "TestEventLogPanel.moc"
