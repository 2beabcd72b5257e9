// The manager's QA run end to end without a window: the real settings store,
// event log, counters, key store and gateway on a fresh profile, the AI
// provider played by a loopback server. Also the month-data clear, the
// monthly refresh, and the privacy promise: nothing of the transcript, the
// notes or the AI's answer reaches a file of the profile.
#include "app/AppServices.h"
#include "counters/AnalyticsCounters.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "qa/QaHistory.h"
#include "qa/QaRun.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "security/SecretVault.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/LoopbackServer.h"
#include "support/TestProfile.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

// Distinct marker strings sit in the key, the transcript, the notes and the coaching text so that
// nothingOfTheReviewIsStored can search every profile file for each of them.
const QString kKey = QStringLiteral("sk-qa-test-5150");
// Written into the settings by open() and expected word for word in the prompt's policy block.
const QString kPolicy = QStringLiteral("Refunds above 50 USD need supervisor approval.");
// The three timestamps are the timeline evidence; the supervisor request at 00:03:00 and the
// transfer at 00:09:30 give the ~6m escalation delay checked later.
const QString kTranscript = QStringLiteral(
    "[00:01:10] Customer: my refund TXCANARY4401 never arrived.\n"
    "[00:03:00] Customer: I want a supervisor.\n"
    "[00:09:30] Agent: I will transfer you to my supervisor now.\n");
const QString kNotes = QStringLiteral("Summary: refund chased NOTECANARY7702.\nResolution: I promise it arrives.");
const QString kCoaching = QStringLiteral("Coach on promises ANSWERCANARY9903.");

// The provider's reply body: one compact object whose output_text is the model's text, which is
// what the loopback server sends back.
QByteArray providerAnswer(const QString &text)
{
    return QJsonDocument(QJsonObject{{"output_text", text}}).toJson(QJsonDocument::Compact);
}

// The answer wraps the object in prose and a fenced json block, and sends the grade "A+" that
// normalisation replaces, along with one missing step, one risk flag and one coaching note.
QString gradedAnswer(double score, const QString &coaching = kCoaching)
{
    const QJsonObject o{{"qa_score", score},
                        {"grade", "A+"},
                        {"confidence", 0.9},
                        {"missing_steps", QJsonArray{"Confirm the callback number"}},
                        {"compliance_flags", QJsonArray{}},
                        {"risk_flags", QJsonArray{"Triggered phrase \"I promise\" (medium/risk)"}},
                        {"coaching_notes", QJsonArray{coaching}}};
    return QStringLiteral("Here is the audit:\n```json\n") + QString::fromUtf8(QJsonDocument(o).toJson())
        + QStringLiteral("```");
}

// One manager desk on a fresh profile.
struct Desk
{
    // Each desk gets its own profile directory, whose files nothingOfTheReviewIsStored reads after
    // the run.
    test::TestProfile profile;
    // Held by pointer so that it is created in open() and can be reset before the profile's files
    // are scanned.
    std::unique_ptr<SettingsStore> store;
    test::FakeClipboard clipboard;
    test::FakeFileSave files;
    // confirmAnswers queues the replies to confirmations and asked records each title shown;
    // monthData uses both.
    test::FakePrompts prompts;
    // Plays the AI provider: open() points the provider's address at it and answer() sets its
    // reply.
    test::LoopbackServer server;
    // Holds the key record; open() fills it only for keyStep 2, so steps 0 and 1 load with no key.
    test::MemoryVault vault;
    AppContext ctx;
    std::unique_ptr<AppServices> services;
    // Shared with ctx.now; while it is invalid, now() gives the real time, so setting it pins the
    // time that monthData needs.
    std::shared_ptr<QDateTime> clock = std::make_shared<QDateTime>();
    // Every showError text in order; a run first shows an empty text, which is why successful runs
    // leave {QString()} and failed checks leave the empty text before the message.
    QStringList errors;
    // Every setBusy call in order; a run that reaches the provider records true, then false.
    QList<bool> busy;
    // Every setLastDuration value; a month clear records std::nullopt.
    QList<std::optional<qint64>> durations;
    // Owned by the services through ctx and set in open(); it stays null until then.
    QaRun *qa = nullptr;

    // keyStep 0: the vault has not answered yet; 1: answered, no key; 2: key saved.
    bool open(int keyStep = 2, bool configured = true)
    {
        // The server listens first because its base URL becomes the provider's address; open()
        // fails if it cannot listen.
        if (!server.listen())
            return false;
        // All the settings are written before AppServices is built, so the services are created
        // over an already filled profile.
        store = std::make_unique<SettingsStore>(profile.settingsPath());
        store->writeText(key::provider, QStringLiteral("openai"));
        store->writeText(key::model, QStringLiteral("gpt-4.1-mini"));
        store->writeFlag(key::configSaved, configured);
        store->writeText(key::policyText, kPolicy);
        store->writeText(key::userRole, QStringLiteral("manager"));
        store->writeText(key::teamId, QStringLiteral("Team Blue"));
        store->writeText(key::managerId, QStringLiteral("mgr-7"));
        store->writeText(key::generatedUserId, QStringLiteral("qyuser_abc"));
        store->writeText(key::deviceName, QStringLiteral("Desk 4"));
        // The surrounding spaces are intended: the dashboard_cleared event in monthData records
        // this id trimmed, as "Acme".
        store->writeText(key::workspaceId, QStringLiteral(" Acme "));
        ctx.store = store.get();
        ctx.clipboard = &clipboard;
        ctx.fileSave = &files;
        ctx.prompts = &prompts;
        // Provider requests go to the loopback server instead of the real service.
        ctx.deployment.openaiApiBase = server.baseUrl();
        const auto c = clock;
        // The lambda captures a copy of the shared pointer, so the test can move the clock later
        // through d.clock.
        ctx.now = [c] { return c->isValid() ? *c : QDateTime::currentDateTime(); };
        if (keyStep == 2)
            vault.record = kKey.toUtf8();
        services = std::make_unique<AppServices>(ctx, &vault);
        // keyStep 0 never starts the load, so the key store stays unloaded and checks can reach
        // the "key still loading" message.
        if (keyStep > 0) {
            launch(services->keys().loadAtStartup());
            // Waits up to 10 s for the load to report done; if it times out, open() fails.
            if (!QTest::qWaitFor([&] { return ctx.keys->isLoaded(); }, 10000))
                return false;
        }
        qa = ctx.qa;
        // Keep the policy library's hook: audits run with routing as in the app.
        QaRunHooks hooks = qa->hooks();
        hooks.showError = [this](const QString &t) { errors << t; };
        hooks.setBusy = [this](bool on) { busy << on; };
        hooks.setLastDuration = [this](std::optional<qint64> ms) { durations << ms; };
        qa->setHooks(hooks);
        return qa != nullptr;
    }

    // Sets the four inputs exactly as typed; trimming and checks are left to the run.
    void fill(const QString &ticket, const QString &audit, const QString &transcript = kTranscript,
              const QString &notes = kNotes)
    {
        qa->setTicketId(ticket);
        qa->setAuditId(audit);
        qa->setTranscript(transcript);
        qa->setNotes(notes);
    }

    bool run(int timeoutMs = 20000)
    {
        // The spy exists before launch, so a finished signal sent during launch itself is counted.
        QSignalSpy done(qa, &QaRun::finished);
        launch(qa->runQaAudit());
        // A run stopped by an input check can finish before wait() starts, so the count is checked
        // first; otherwise wait() would time out on a signal already sent.
        return done.count() > 0 || done.wait(timeoutMs);
    }

    void answer(const QString &text, int delayMs = 0, int status = 200)
    {
        // Every request to /v1/responses gets this body with the given status, after the given
        // delay.
        server.setResponse("/v1/responses", test::CannedResponse::json(status, providerAnswer(text)).withDelay(delayMs));
    }

    QJsonArray history() const { return readQaHistory(*store); }
    QJsonObject counters() const { return store->readJson(key::analytics).toObject(); }
    QJsonArray events() const { return services->eventLog().readEventLog(); }
    // Scans the log in readEventLog order and returns the first entry whose action matches, or an
    // empty object when none does.
    QJsonObject lastEvent(const QString &action) const
    {
        for (const QJsonValue &v : events())
            if (v.toObject().value("action").toString() == action)
                return v.toObject();
        return {};
    }
};

} // namespace

// Each test builds its own Desk, so no settings, log or server state carries over between tests.
class TestQaRun : public QObject
{
    Q_OBJECT
private slots:
    void runRecordsAndReplaces();
    void failures_data();
    void failures();
    void checks_data();
    void checks();
    void clearingWhileRunningDropsTheAnswer();
    void monthData();
    void nothingOfTheReviewIsStored();
    void routedPoliciesReachThePrompt();
    void pureParts();
};

// Follows one audit from start to end, then re-audits the same ticket to replace its record,
// audits a second ticket for the mean, and clears.
void TestQaRun::runRecordsAndReplaces()
{
    Desk d;
    QVERIFY(d.open());
    // The 200 ms delay keeps the call open long enough to see the running state, and the duration
    // check below expects at least 150 ms.
    d.answer(gradedAnswer(82.4), 200);
    d.fill(QStringLiteral(" ZD-1 "), QStringLiteral("QY-A"));
    QSignalSpy states(d.qa, &QaRun::processingStateChanged);
    QSignalSpy done(d.qa, &QaRun::finished);
    // When launch returns, the request is still waiting on the server, so the state, the busy flag
    // and the activity can be read mid-run.
    launch(d.qa->runQaAudit());
    // While the call runs: busy, processing, the activity marked.
    QCOMPARE(d.qa->processingState(), QString(qastate::processing));
    QVERIFY(d.qa->isRunning());
    QCOMPARE(d.busy, QList<bool>{true});
    // runtimeActivity names qa_run while the call is open and is removed when it ends.
    QCOMPARE(d.store->readJson(key::runtimeActivity).toObject().value("activity").toString(), QStringLiteral("qa_run"));
    QVERIFY(done.wait(20000));

    // Only the empty text with which the run cleared the error display; no error followed.
    QCOMPARE(d.errors, QStringList{QString()});
    QCOMPARE(d.busy, (QList<bool>{true, false}));
    QCOMPARE(d.qa->processingState(), QString(qastate::success));
    QVERIFY(!d.qa->isRunning());
    QVERIFY(!d.store->contains(key::runtimeActivity));
    QCOMPARE(d.durations.size(), 1);
    // The duration covers the delayed reply; value_or(0) makes a missing duration fail the check.
    QVERIFY(d.durations.first().value_or(0) >= 150);

    // The request: the key, the model and the prompt's parts.
    QCOMPARE(d.server.requestCount(), 1);
    const test::RecordedRequest req = d.server.lastRequest();
    // The key loaded from the vault goes out as a bearer token.
    QCOMPARE(req.header("authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    const QString prompt = req.json().value_or(QJsonValue()).toObject().value("input").toString();
    // The policy text comes first under the authoritative header, then the rubric, starting with
    // the default Accuracy item.
    QVERIFY(prompt.startsWith(QStringLiteral("You are a QA Manager grading a customer support call.\n\n"
                                             "COMPANY POLICY / QA RUBRIC (authoritative):\n"
                                             "COMPANY POLICY / GUIDELINES:\n")
                              + kPolicy + QStringLiteral("\n\n---\n\nQA RUBRIC:\n1. Accuracy (30 pts)")));
    QVERIFY(prompt.contains(QStringLiteral("RED FLAG RULES:\n1. Phrase: \"guaranteed refund\"")));
    QVERIFY(prompt.contains(QStringLiteral("1) Transcript (ground truth):\n[00:01:10] Customer: my refund")));
    QVERIFY(prompt.contains(QStringLiteral("2) Agent Wrap Notes:\n") + kNotes + QStringLiteral("\n\nTask:")));

    // The result: score, recomputed grade, one merged red flag, the timeline.
    const QJsonObject r = *d.qa->result();
    // 82.4 rounds to 82, and the grade B recomputed from it replaces the answer's "A+".
    QCOMPARE(r.value("qa_score").toInt(), 82);
    QCOMPARE(r.value("grade").toString(), QStringLiteral("B"));
    QCOMPARE(r.value("grade_display").toString(), QStringLiteral("B - Good"));
    QCOMPARE(r.value("risk_flags").toArray(), QJsonArray{"Triggered phrase \"I promise\" (medium/risk)"});
    const QJsonObject timeline = r.value("enterprise_escalation_timeline").toObject();
    // The timeline comes from the transcript, not from the answer: the request at 00:03:00 and the
    // transfer at 00:09:30 are 6 min 30 s apart, written as ~6m.
    QCOMPARE(timeline.value("firstEscalationRequestAt").toString(), QStringLiteral("~00:03:00"));
    QCOMPARE(timeline.value("domesticTransferAt").toString(), QStringLiteral("~00:09:30"));
    QCOMPARE(timeline.value("escalationDelay").toString(), QStringLiteral("~6m"));
    // rawJson is qaResultJson of the result: indented by two spaces, with qa_score first and grade
    // second.
    QCOMPARE(d.qa->rawJson(), qaResultJson(r));
    QVERIFY(d.qa->rawJson().startsWith(QStringLiteral("{\n  \"qa_score\": 82,\n  \"grade\": \"B\",")));

    // The audit record: one per ticket, counts only.
    QJsonArray history = d.history();
    QCOMPARE(history.size(), 1);
    const QJsonObject first = history.at(0).toObject();
    const QJsonObject details = first.value("details").toObject();
    // The record keeps the ticket id exactly as typed, spaces included.
    QCOMPARE(details.value("ticketId").toString(), QStringLiteral(" ZD-1 "));
    QCOMPARE(details.value("auditId").toString(), QStringLiteral("QY-A"));
    // The record holds the score, grade and confidence, but the lists only as counts (riskCount,
    // missingCount), never their text.
    QCOMPARE(details.value("qaScore").toInt(), 82);
    QCOMPARE(details.value("grade").toString(), QStringLiteral("B"));
    QCOMPARE(details.value("gradeDescription").toString(), QStringLiteral("Good"));
    QCOMPARE(details.value("confidence").toDouble(), 0.9);
    QCOMPARE(details.value("riskCount").toInt(), 1);
    QCOMPARE(details.value("complianceCount").toInt(), 0);
    QCOMPARE(details.value("missingCount").toInt(), 1);
    QCOMPARE(details.value("configVersion").toInt(), 1);
    QCOMPARE(details.value("policyRoutingEnabled").toBool(), true);
    QCOMPARE(details.value("matchedPolicyCount").toInt(), 0);
    QCOMPARE(details.value("policyConflictCount").toInt(), 0);
    // The sent length is the compression result's compressedChars, and this short transcript is
    // not compressed.
    QCOMPARE(details.value("longTranscriptCompressed").toBool(), false);
    QCOMPARE(details.value("transcriptSentChars").toInt(), d.qa->compression().compressedChars);
    // A ~6m delay between request and transfer is rated "Low delay".
    QCOMPARE(details.value("escalationSeverity").toString(), QStringLiteral("Low delay"));
    // All three bracketed timestamps in the transcript count as evidence.
    QCOMPARE(details.value("timestampEvidenceCount").toInt(), 3);
    // The three role fields all take the stored userRole.
    for (const char *f : {"role", "seatRole", "userRole"})
        QCOMPARE(details.value(f).toString(), QStringLiteral("manager"));
    QCOMPARE(details.value("teamId").toString(), QStringLiteral("Team Blue"));
    QCOMPARE(details.value("managerId").toString(), QStringLiteral("mgr-7"));
    // seatUserId comes from the stored generated user id.
    QCOMPARE(details.value("seatUserId").toString(), QStringLiteral("qyuser_abc"));
    QCOMPARE(details.value("deviceName").toString(), QStringLiteral("Desk 4"));
    // The first audit of a ticket has no previous audit to name.
    QVERIFY(!details.contains("previousAuditId"));
    QJsonObject counters = d.counters();
    QCOMPARE(counters.value("qaRuns").toInt(), 1);
    // With one run, the average and the last score are both that run's score.
    QCOMPARE(counters.value("avgQaScore").toDouble(), 82.0);
    QCOMPARE(counters.value("lastQaScore").toDouble(), 82.0);
    QVERIFY(!counters.value("lastQaAt").toString().isEmpty());

    // The report, its copy and its export.
    const QStringList report = d.qa->reportText().split(QLatin1Char('\n'));
    // The report shows the ticket trimmed to "ZD-1", while the record keeps " ZD-1 ".
    QCOMPARE(report.mid(0, 2), (QStringList{"Ticket ID: ZD-1", "Audit ID: QY-A"}));
    QVERIFY(report.at(2).startsWith(QStringLiteral("Generated: ")));
    // Each section lists its entries with "- " or the single line "None"; the timeline lines quote
    // the transcript lines they were found in.
    QCOMPARE(report.mid(3), (QStringList{"Config Version: 1.0", "", "QA Score: 82 / 100 (B - Good)", "",
                                         "Enterprise Escalation Timeline:",
                                         "- Timestamp evidence detected: ~00:01:10, ~00:03:00, ~00:09:30",
                                         "- Escalation reference detected at ~00:03:00: [00:03:00] Customer: I want a "
                                         "supervisor.",
                                         "- Transfer/escalation handoff detected at ~00:09:30: [00:09:30] Agent: I "
                                         "will transfer you to my supervisor now.",
                                         "- Escalation delay: ~6m", "- Severity: Low delay", "", "Missing Steps:",
                                         "- Confirm the callback number", "", "Compliance Flags:", "None", "",
                                         "Risk Flags:", "- Triggered phrase \"I promise\" (medium/risk)", "",
                                         "Coaching Notes:", "- " + kCoaching}));
    QVERIFY(d.qa->copyReport());
    QCOMPARE(d.clipboard.text(), d.qa->reportText());
    QVERIFY(d.qa->exportReport());
    // The file name uses both ids, trimmed.
    QCOMPARE(d.files.last().name, QStringLiteral("Quillary_QA_ZD-1_QY-A.txt"));
    QCOMPARE(d.files.last().content, d.qa->reportText().toUtf8());
    QCOMPARE(d.files.last().mimeType, QStringLiteral("text/plain;charset=utf-8"));
    counters = d.counters();
    QCOMPARE(counters.value("copies").toInt(), 1);
    QCOMPARE(counters.value("exports").toInt(), 1);
    // A refused save returns false with "Saving was refused." and leaves exports at 1, so that
    // counter only rises after a save succeeds.
    d.files.fail = true;
    QVERIFY(!d.qa->exportReport());
    QCOMPARE(d.errors.last(), QStringLiteral("Saving was refused."));
    QCOMPARE(d.counters().value("exports").toInt(), 1);
    d.files.fail = false;
    // A refused clipboard returns false and shows copyFailed.
    d.clipboard.refuse = true;
    QVERIFY(!d.qa->copyReport());
    QCOMPARE(d.errors.last(), QString(qamsg::copyFailed));
    d.clipboard.refuse = false;

    // The processing state returns to idle.
    QTRY_COMPARE_WITH_TIMEOUT(d.qa->processingState(), QString(qastate::idle), 4000);

    // Auditing the same ticket again replaces the record in place.
    d.answer(gradedAnswer(60));
    // "zd-1" differs from " ZD-1 " only in case and spaces, yet it reaches the earlier record, so
    // tickets are matched trimmed and without regard to case.
    d.fill(QStringLiteral("zd-1"), QStringLiteral("QY-B"));
    QVERIFY(d.run());
    QCOMPARE(d.qa->result()->value("qa_score").toInt(), 60);
    history = d.history();
    QCOMPARE(history.size(), 1);
    const QJsonObject second = history.at(0).toObject();
    // The record keeps its id: it is replaced in place, not removed and appended.
    QCOMPARE(second.value("id"), first.value("id"));
    const QJsonObject replaced = second.value("details").toObject();
    QCOMPARE(replaced.value("ticketId").toString(), QStringLiteral("zd-1"));
    // The new record keeps the audit id and score of the run it replaced.
    QCOMPARE(replaced.value("previousAuditId").toString(), QStringLiteral("QY-A"));
    QCOMPARE(replaced.value("previousQaScore").toInt(), 82);
    QCOMPARE(replaced.value("replacementMode").toString(), QStringLiteral("same_ticket_override"));
    counters = d.counters();
    // qaRuns stays 1 and the average becomes 60, so the counters follow the records and the
    // replaced run no longer counts.
    QCOMPARE(counters.value("qaRuns").toInt(), 1);
    QCOMPARE(counters.value("avgQaScore").toDouble(), 60.0);
    QCOMPARE(counters.value("lastQaScore").toDouble(), 60.0);

    // A second ticket: the mean over both, one decimal.
    d.answer(gradedAnswer(75));
    // An empty audit id is allowed; the export name then uses "audit" in its place.
    d.fill(QStringLiteral("ZD-2"), QString());
    QVERIFY(d.run());
    QCOMPARE(d.history().size(), 2);
    // The mean of 60 and 75 is 67.5.
    QCOMPARE(d.counters().value("avgQaScore").toDouble(), 67.5);
    QCOMPARE(d.qa->exportFileName(), QStringLiteral("Quillary_QA_ZD-2_audit.txt"));

    // "Clear audit" empties the review and the result.
    QSignalSpy cleared(d.qa, &QaRun::resultChanged);
    // Clearing empties the inputs, the result, the raw JSON and the report, and emits
    // resultChanged once.
    d.qa->clearAudit();
    QVERIFY(!d.qa->hasResult());
    QCOMPARE(d.qa->rawJson(), QString());
    QCOMPARE(d.qa->ticketId(), QString());
    QCOMPARE(d.qa->transcript(), QString());
    QCOMPARE(d.qa->notes(), QString());
    QCOMPARE(d.qa->reportText(), QString());
    QCOMPARE(cleared.count(), 1);
    // With no report there is nothing to copy, so copyReport returns false.
    QVERIFY(!d.qa->copyReport());
}

// Each row fails the second run in a different way: text with no object, a bare number, an HTTP
// 429, and a reply slower than the time limit.
void TestQaRun::failures_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("error");
    QTest::newRow("invalid answer") << QStringLiteral("I cannot grade ANSWERCANARY9903 today.") << 200 << 0
                                    << QStringLiteral("QA response was not valid JSON.");
    QTest::newRow("a number is no audit") << QStringLiteral("85") << 200 << 0
                                          << QStringLiteral("QA response was not valid JSON.");
    // A provider error shows the HTTP status and the raw response body.
    QTest::newRow("provider error") << QStringLiteral("quota") << 429 << 0
                                    << QStringLiteral(R"(OpenAI error (429): {"output_text":"quota"})");
    // The 1500 ms delay outlasts the 600 ms limit, and the message gives the limit in whole
    // seconds, 600 ms as 1.
    QTest::newRow("timeout, late answer ignored")
        << gradedAnswer(99) << 200 << 1500
        << QStringLiteral("QA audit timed out after 1 seconds. Try a shorter transcript or verify the provider/model.");
}

// A successful first run sets the history and counters that the failed run must leave untouched.
void TestQaRun::failures()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(QString, error);
    Desk d;
    QVERIFY(d.open());
    d.answer(gradedAnswer(88));
    d.fill(QStringLiteral("ZD-10"), QStringLiteral("QY-1"));
    QVERIFY(d.run());
    const QJsonArray historyBefore = d.history();
    const QJsonObject countersBefore = d.counters();
    QCOMPARE(historyBefore.size(), 1);

    // The limit is set only after the baseline run, so that run is not cut short.
    d.qa->setTimeLimitMs(600);
    d.answer(answer, delayMs, status);
    d.fill(QStringLiteral("ZD-11"), QStringLiteral("QY-2"));
    QVERIFY(d.run());
    QCOMPARE(d.errors.last(), error);
    QCOMPARE(d.qa->processingState(), QString(qastate::error));
    QVERIFY(!d.qa->hasResult());
    QCOMPARE(d.qa->rawJson(), QString());
    QCOMPARE(d.busy.last(), false);
    QVERIFY(!d.store->contains(key::runtimeActivity));
    // A failed run writes no record and changes no counter.
    QCOMPARE(d.history(), historyBefore);
    QCOMPARE(d.counters(), countersBefore);
    // The failure event is scoped to manager and holds only the ticket, the audit id and the
    // message.
    const QJsonObject failed = d.lastEvent(QStringLiteral("qa_run_failed"));
    QCOMPARE(failed.value("scope").toString(), QStringLiteral("manager"));
    QCOMPARE(failed.value("details").toObject(),
             (QJsonObject{{"ticketId", "ZD-11"}, {"auditId", "QY-2"}, {"message", error}}));
    if (delayMs > 0) {
        // The request was aborted at the limit: the connection closes, the
        // late answer is never sent, and nothing changes afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(d.server.openConnectionCount(), 0, 3000);
        // Waiting past the server's delay shows that no late reply arrives to change the result,
        // history or error.
        QTest::qWait(delayMs);
        // Only the baseline run's reply was ever sent; the timed-out reply never went out.
        QCOMPARE(d.server.responsesSent(), 1);
        QVERIFY(!d.qa->hasResult());
        QCOMPARE(d.history(), historyBefore);
        QCOMPARE(d.errors.last(), error);
    }
    // The error state also lapses to idle on its own.
    QTRY_COMPARE_WITH_TIMEOUT(d.qa->processingState(), QString(qastate::idle), 4000);
}

// The rows follow the order of the checks: ticket, configuration, key loading, key present,
// transcript, notes; each row passes every earlier check and fails at its own.
void TestQaRun::checks_data()
{
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<int>("keyStep");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("message");
    const QString t = kTranscript, n = kNotes;
    // A blank ticket with everything else missing still reports the ticket message, so the ticket
    // is checked before anything else.
    QTest::newRow("ticket of spaces comes first") << QStringLiteral("   ") << 0 << false << QString() << QString()
                                                  << QString(qamsg::ticketRequired);
    QTest::newRow("not configured") << QStringLiteral("ZD-1") << 0 << false << t << n << QString(qamsg::notConfigured);
    // keyStep 0 leaves the configured desk with a key store that never started loading.
    QTest::newRow("key still loading") << QStringLiteral("ZD-1") << 0 << true << t << n << QString(qamsg::keyLoading);
    QTest::newRow("no key") << QStringLiteral("ZD-1") << 1 << true << t << n << QString(qamsg::keyMissing);
    // A transcript of whitespace only counts as empty, and so do notes of a single tab.
    QTest::newRow("no transcript") << QStringLiteral("ZD-1") << 2 << true << QStringLiteral(" \n ") << n
                                   << QString(qamsg::transcriptRequired);
    QTest::newRow("no notes") << QStringLiteral("ZD-1") << 2 << true << t << QStringLiteral("\t")
                              << QString(qamsg::notesRequired);
}

// A failed check shows its message after the clearing empty text, never sets busy, sends no
// request, changes no activity and logs no failure event.
void TestQaRun::checks()
{
    QFETCH(QString, ticket);
    QFETCH(int, keyStep);
    QFETCH(bool, configured);
    QFETCH(QString, transcript);
    QFETCH(QString, notes);
    QFETCH(QString, message);
    Desk d;
    QVERIFY(d.open(keyStep, configured));
    d.fill(ticket, QStringLiteral("QY-9"), transcript, notes);
    QVERIFY(d.run());
    QCOMPARE(d.errors, (QStringList{QString(), message}));
    QVERIFY(d.busy.isEmpty());
    QCOMPARE(d.qa->processingState(), QString(qastate::idle));
    QCOMPARE(d.server.requestCount(), 0);
    QVERIFY(!d.store->contains(key::runtimeActivity));
    QVERIFY(d.lastEvent(QStringLiteral("qa_run_failed")).isEmpty());
}

// First shows that edits made during a run do not change what is graded, then that clearing during
// a run discards the reply.
void TestQaRun::clearingWhileRunningDropsTheAnswer()
{
    Desk d;
    QVERIFY(d.open());
    // The 300 ms delay leaves time to edit or clear before the reply arrives.
    d.answer(gradedAnswer(91), 300);
    d.fill(QStringLiteral("ZD-5"), QStringLiteral("QY-5"));
    QSignalSpy done(d.qa, &QaRun::finished);
    launch(d.qa->runQaAudit());
    // The inputs stay editable; the run keeps what it started with.
    d.qa->setNotes(QStringLiteral("edited while running"));
    QVERIFY(done.wait(20000));
    QCOMPARE(d.history().at(0).toObject().value("details").toObject().value("ticketId").toString(),
             QStringLiteral("ZD-5"));
    QVERIFY(!d.qa->result()->value("risk_flags").toArray().isEmpty()); // graded on the notes it was started with

    d.answer(gradedAnswer(40), 300);
    d.fill(QStringLiteral("ZD-6"), QStringLiteral("QY-6"));
    launch(d.qa->runQaAudit());
    // The clear comes right after launch, while the reply is still held back by the server.
    d.qa->clearAudit();
    // The run still finishes, but the answer is dropped: no result, no second record, qaRuns still
    // 1, and the busy flag and activity are reset.
    QVERIFY(done.wait(20000));
    QVERIFY(!d.qa->hasResult());
    QCOMPARE(d.qa->processingState(), QString(qastate::idle));
    QCOMPARE(d.history().size(), 1);
    QCOMPARE(d.counters().value("qaRuns").toInt(), 1);
    QCOMPARE(d.busy.last(), false);
    QVERIFY(!d.store->contains(key::runtimeActivity));
}

void TestQaRun::monthData()
{
    Desk d;
    QVERIFY(d.open());
    *d.clock = QDateTime(QDate(2025, 3, 15), QTime(10, 0));
    // The clock is pinned mid-month before this run, so the record and the later first visit fall
    // in the same month.
    d.answer(gradedAnswer(70));
    d.fill(QStringLiteral("ZD-20"), QStringLiteral("QY-20"));
    QVERIFY(d.run());
    // Each of these is set so the clear can be checked: the paste note must go, while the admin
    // event, the stored rubric and the rules must stay.
    d.qa->setPasteNote(QStringLiteral("note"));
    d.services->eventLog().recordEvent(QStringLiteral("admin"), QStringLiteral("config_save_admin"), {});
    d.store->writeText(key::qaRubricData, QStringLiteral("[]"));
    d.qa->rules().reload();
    const auto rulesBefore = d.qa->rules().redFlagRules();

    // "Wait no, I changed my mind" keeps everything.
    d.prompts.confirmAnswers.enqueue(false);
    // A declined confirmation returns false and leaves the history as it was.
    QVERIFY(!d.qa->requestClearManagerMonthData());
    QCOMPARE(d.prompts.asked.last(), QString(qamsg::clearMonthTitle));
    QCOMPARE(d.history().size(), 1);

    QSignalSpy cleared(d.qa, &QaRun::monthDataCleared);
    d.prompts.confirmAnswers.enqueue(true);
    QVERIFY(d.qa->requestClearManagerMonthData());
    QCOMPARE(cleared.count(), 1);
    // monthDataCleared carries the reason, here manual_clear.
    QCOMPARE(cleared.first().first().toString(), QStringLiteral("manual_clear"));
    QCOMPARE(d.history().size(), 0);
    // Every audit event leaves the log, while events of other kinds remain.
    for (const QJsonValue &v : d.events())
        QVERIFY(!isQaRun(v));
    QVERIFY(!d.lastEvent(QStringLiteral("config_save_admin")).isEmpty()); // other events stay
    // The clear logs an event with the workspace id trimmed and the reason.
    QCOMPARE(d.lastEvent(QStringLiteral("dashboard_cleared")).value("details").toObject(),
             (QJsonObject{{"workspaceId", "Acme"}, {"reason", "manual_clear"}}));
    const QJsonObject counters = d.counters();
    QCOMPARE(counters.value("qaRuns").toInt(), 0);
    QCOMPARE(counters.value("avgQaScore").toInt(), 0);
    // After the clear the last score is null and the average 0.
    QVERIFY(counters.value("lastQaScore").isNull());
    QCOMPARE(counters.value("lastQaAt").toString(), QString());
    QVERIFY(!d.qa->hasResult());
    QCOMPARE(d.qa->ticketId(), QString());
    QCOMPARE(d.qa->pasteNote(), QString());
    // The duration hook receives std::nullopt, which clears the last duration shown.
    QCOMPARE(d.durations.last(), std::nullopt);
    // The rubric and the rules are never cleared.
    QCOMPARE(d.store->readText(key::qaRubricData), QStringLiteral("[]"));
    QCOMPARE(d.qa->rules().redFlagRules(), rulesBefore);

    // Monthly refresh: the first visit only records the month.
    d.qa->managerScreenShown();
    // The month is stored as year-month text; a second visit in the same month neither clears nor
    // stores anything new.
    QCOMPARE(d.store->readText(key::managerLastMonthlyRefresh), QStringLiteral("2025-03"));
    QCOMPARE(cleared.count(), 1);
    d.qa->managerScreenShown();
    QCOMPARE(cleared.count(), 1);
    // An agent device is left alone.
    *d.clock = QDateTime(QDate(2025, 4, 30), QTime(12, 0));
    // An agent role skips the refresh, so no clear happens and the stored month stays the same.
    d.store->writeText(key::userRole, QStringLiteral("agent"));
    d.qa->managerScreenShown();
    QCOMPARE(cleared.count(), 1);
    // A later month clears once; its last operational day reminds once.
    d.store->writeText(key::userRole, QStringLiteral("manager"));
    const int askedBefore = d.prompts.asked.size();
    // Back on a manager desk in the later month, one visit clears once with the reason
    // monthly_refresh, stores the new month and, on the month's last day, shows the reminder once
    // and stores its month.
    d.qa->managerScreenShown();
    QCOMPARE(cleared.count(), 2);
    QCOMPARE(cleared.last().first().toString(), QStringLiteral("monthly_refresh"));
    QCOMPARE(d.store->readText(key::managerLastMonthlyRefresh), QStringLiteral("2025-04"));
    QCOMPARE(d.lastEvent(QStringLiteral("dashboard_cleared")).value("details").toObject().value("reason").toString(),
             QStringLiteral("monthly_refresh"));
    QCOMPARE(d.prompts.asked.mid(askedBefore), QStringList{QString(qamsg::reminderTitle)});
    QCOMPARE(d.store->readText(key::managerLastEndOfMonthReminder), QStringLiteral("2025-04"));
    // 02:00 the next morning is still the last operational day of April.
    *d.clock = QDateTime(QDate(2025, 5, 1), QTime(2, 0));
    // Both months are already stored, so this visit neither clears nor asks again.
    d.qa->managerScreenShown();
    QCOMPARE(cleared.count(), 2);
    QCOMPARE(d.prompts.asked.size(), askedBefore + 1);
}

void TestQaRun::nothingOfTheReviewIsStored()
{
    {
        // A successful run on a page-like paste with copy and export, then a failed run whose
        // answer holds a marker, then a screen visit; after that the services and the store are
        // released and every file is read.
        Desk d;
        QVERIFY(d.open());
        // The two interface lines in front make the transcript look like a full-page paste.
        const QString page = QStringLiteral("Ticket fields\nPlayback speed\n") + kTranscript;
        d.answer(gradedAnswer(64));
        d.fill(QStringLiteral("ZD-30"), QStringLiteral("QY-30"), page);
        QVERIFY(d.run());
        // The marker is in the in-memory result, so its absence from the files below shows it was
        // not stored.
        QVERIFY(d.qa->rawJson().contains(QStringLiteral("ANSWERCANARY9903")));
        QVERIFY(d.qa->copyReport());
        QVERIFY(d.qa->exportReport());
        d.answer(QStringLiteral("No grade for ANSWERCANARY9903, sorry."));
        d.fill(QStringLiteral("ZD-31"), QStringLiteral("QY-31"));
        QVERIFY(d.run());
        QCOMPARE(d.errors.last(), QString(qamsg::invalidJson));
        d.qa->managerScreenShown();
        // The services are released before the store they use, so both are gone before their files
        // are read.
        d.services.reset();
        d.store.reset();
        QStringList scanned;
        // Every file under the profile root is read, hidden ones and those in subdirectories
        // included.
        QDirIterator it(d.profile.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            scanned << QFileInfo(path).fileName();
            // The transcript, notes and answer markers, the notes' promise line and the missing
            // step must appear in no file, and neither may the key.
            for (const char *canary : {"TXCANARY4401", "NOTECANARY7702", "ANSWERCANARY9903", "I promise it arrives",
                                       "Confirm the callback number"})
                QVERIFY2(!bytes.contains(canary), qPrintable(QStringLiteral("%1 in %2").arg(canary, path)));
            QVERIFY2(!bytes.contains(kKey.toUtf8()), qPrintable(path));
        }
        // The settings database must be among the files read, which shows that the scan covered
        // the store.
        QVERIFY2(scanned.contains(QStringLiteral("settings.sqlite3")), qPrintable(scanned.join(u',')));
    }
}

void TestQaRun::routedPoliciesReachThePrompt()
{
    Desk d;
    QVERIFY(d.open());
    // Two cards: one about refunds that the call matches, one that conflicts
    // with it on the refund window.
    const auto card = [](const QString &id, const QString &title, const QString &text) {
        // Both cards trigger on "refund" and "supervisor", words that appear in kTranscript, so
        // the call matches both.
        return QJsonObject{{"id", id}, {"title", title}, {"category", "Billing"}, {"source", "library_file"},
                           {"fileName", title + ".txt"}, {"status", "active"}, {"createdAt", "2026-01-01T00:00:00.000Z"},
                           {"updatedAt", "2026-01-01T00:00:00.000Z"}, {"triggers", QJsonArray{"refund", "supervisor"}},
                           {"rules", QJsonArray{text}}, {"text", text}, {"summary", text}};
    };
    // The two cards give different refund windows, 30 and 14 days, which makes one conflict
    // between them.
    d.store->writeJson(key::policyLibrary,
                       QJsonArray{card("p-1", "Refund Window", "Refunds are allowed within 30 days of purchase."),
                                  card("p-2", "Refund Exceptions", "Refunds are allowed within 14 days of purchase.")});
    // The library reads the stored cards again, so this run routes over them.
    d.ctx.policy->reload();
    d.answer(gradedAnswer(90));
    d.fill(QStringLiteral("ZD-9"), QStringLiteral("QY-9"));
    QVERIFY(d.run());
    const QString prompt =
        d.server.lastRequest().json().value_or(QJsonValue()).toObject().value("input").toString();
    QVERIFY(prompt.contains(QStringLiteral("Refund Window")));
    QVERIFY(prompt.contains(QStringLiteral("Refund Exceptions")));
    const QJsonObject details = d.lastEvent(QStringLiteral("qa_run")).value("details").toObject();
    // Both cards match the call, and their differing refund windows count as one conflict.
    QCOMPARE(details.value("matchedPolicyCount").toInt(), 2);
    QCOMPARE(details.value("policyConflictCount").toInt(), 1);
}

void TestQaRun::pureParts()
{
    // Export names: the ids as typed, made safe for a file name.
    QCOMPARE(qaExportFileName(QStringLiteral(" ZD-8821 "), QString()), QStringLiteral("Quillary_QA_ZD-8821_audit.txt"));
    // Blank ids fall back to "ticket" and "audit" after trimming.
    QCOMPARE(qaExportFileName(QString(), QStringLiteral("  ")), QStringLiteral("Quillary_QA_ticket_audit.txt"));
    QCOMPARE(qaExportFileName(QStringLiteral("../etc/passwd"), QStringLiteral("a<b>:c\"d|e?f*g\\h\ti")),
             QStringLiteral("Quillary_QA__._etc_passwd_a_b__c_d_e_f_g_h_i.txt"));
    QCOMPARE(qaExportFileName(QStringLiteral(".hidden"), QStringLiteral("QY-1")),
             QStringLiteral("Quillary_QA__hidden_QY-1.txt"));

    // Configuration versions as the report writes them.
    QCOMPARE(configVersionText(QJsonValue()), QStringLiteral("1.0"));
    // A missing version gives "1.0", whole numbers gain ".0" after trimming and dropping leading
    // zeros, and other text is kept as written.
    QCOMPARE(configVersionText(1), QStringLiteral("1.0"));
    QCOMPARE(configVersionText(QStringLiteral(" 2 ")), QStringLiteral("2.0"));
    QCOMPARE(configVersionText(QStringLiteral("2.0")), QStringLiteral("2.0"));
    QCOMPARE(configVersionText(QStringLiteral("007")), QStringLiteral("7.0"));
    // A decimal given as text keeps its digits, so "1.10" is not shortened to "1.1".
    QCOMPARE(configVersionText(QStringLiteral("1.10")), QStringLiteral("1.10"));
    QCOMPARE(configVersionText(1.5), QStringLiteral("1.5"));
    QCOMPARE(configVersionText(QStringLiteral("beta")), QStringLiteral("beta"));

    // The report of a result with empty lists and no ticket id.
    const QString report = qaReportText(QString(), QStringLiteral("QY-1"), QStringLiteral("1/31/2025, 2:05:09 PM"),
                                        QStringLiteral("1.0"), normalizeQaResult(QJsonObject{{"qa_score", 50}}));
    // An empty ticket shows "(missing)", each empty list shows "None", and 50 falls in the F band.
    QCOMPARE(report, QStringLiteral("Ticket ID: (missing)\nAudit ID: QY-1\nGenerated: 1/31/2025, 2:05:09 PM\n"
                                    "Config Version: 1.0\n\nQA Score: 50 / 100 (F - Failing - immediate attention "
                                    "required)\n\nEnterprise Escalation Timeline:\nNone\n\nMissing Steps:\nNone\n\n"
                                    "Compliance Flags:\nNone\n\nRisk Flags:\nNone\n\nCoaching Notes:\nNone"));

    // The transcript the prompt carries after a page cleanup.
    PasteCleanupResult cleanup;
    // When a cleanup was used, the prompt gets a header with the original and retained line
    // counts, then the compressed text.
    cleanup.used = true;
    cleanup.originalLineCount = 40;
    cleanup.cleanedLineCount = 12;
    cleanup.text = QStringLiteral("Customer: hi");
    CompressionResult compression;
    compression.compressedText = QStringLiteral("Customer: hi");
    QCOMPARE(qaPromptTranscript(cleanup, compression, QStringLiteral("raw page")),
             QStringLiteral("COPY-PASTE CLEANUP MODE:\nA full-page paste was detected. Obvious platform UI clutter "
                            "was removed before QA while preserving conversation, chat, email, ticket, "
                            "troubleshooting, policy, and follow-up evidence. Do not infer from removed UI text.\n"
                            "Original lines: 40. Retained lines: 12.\n\n---\nCustomer: hi"));
    cleanup.used = false;
    compression.compressedText.clear();
    // With no cleanup and an empty compressed text, the cleanup's text is used rather than the raw
    // argument.
    QCOMPARE(qaPromptTranscript(cleanup, compression, QStringLiteral("raw")), QStringLiteral("Customer: hi"));

    // The basic policy context without a pack or rules.
    const QString context = basicQaPolicyContext(QStringLiteral(" \n"), {}, {});
    // A blank policy with no pack and no rules still gives the auditor instructions and the
    // anti-hallucination section.
    QVERIFY(context.startsWith(QStringLiteral("AUDITOR INSTRUCTIONS:\nScore the agent note")));
    QVERIFY(context.contains(QStringLiteral("\n\n---\n\nANTI-HALLUCINATION INSTRUCTIONS:\n")));

    // Counts over a list: audits only, absent scores as 0.
    const QJsonArray list{QJsonObject{{"scope", "manager"}, {"action", "qa_run"}, {"details", QJsonObject{{"qaScore", 90}}}},
                          QJsonObject{{"scope", "manager"}, {"action", "qa_run"}, {"details", QJsonObject{}}},
                          QJsonObject{{"scope", "manager"}, {"action", "qa_run"}, {"details", QJsonObject{{"qaScore", 1}}}},
                          QJsonObject{{"scope", "admin"}, {"action", "x"}}};
    // Only the three manager qa_run entries count, and the one without a score counts as 0: (90 +
    // 0 + 1) / 3 = 30.33, kept to one decimal as 30.3.
    const QaRunCounts c = countQaRuns(list);
    QCOMPARE(c.runs, 3);
    QCOMPARE(c.average, 30.3);
}

QTEST_GUILESS_MAIN(TestQaRun)
#include "TestQaRun.moc"
