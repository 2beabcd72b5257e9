// The Manager Audit screen end to end on the real window: the real logs,
// counters, key store and gateway on a fresh profile, the AI provider played
// by a loopback server. Paste, run, read the result panels and the team
// view, copy and export, clear, and edit the rubric.
#include "app/AppServices.h"
#include "frame/SharedWidgets.h"
#include "qa/AuditReviewPanel.h"
#include "qa/ManagerDashboard.h"
#include "qa/QaModel.h"
#include "qa/QaRuleEditorsPanel.h"
#include "qa/QaRun.h"
#include "qa/ScoreGaugeWidget.h"
#include "screens/AdminScreen.h"
#include "screens/MainWindow.h"
#include "screens/ManagerScreen.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "support/Fakes.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptWidgets.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qy;
using namespace qy::testgui;

namespace {

const QString kKey = QStringLiteral("sk-manager-test-8080");
const QString kNotes = QStringLiteral("Summary: Printer prints blank labels.\nResolution: Escalated to a senior tech. "
                                      "I promise the replacement ships today.");

// A copied ticket page: page furniture around a time-stamped call, the
// whole screen repeated the way a long page scrolls.
QString ticketPage()
{
    // Builds 14 copies of the screen. Block b stamps its call lines at minute 10+b, so the first
    // stamp is 00:10:02, which the timeline panel reports later, and the last block uses minute
    // 23.
    QString page;
    for (int b = 0; b < 14; ++b) {
        // n differs in each block, so the ticket number and the call lines are not exact repeats
        // of each other.
        const QString n = QString::number(b);
        const QString mm = QStringLiteral("%1").arg(10 + b);
        page += QStringLiteral(
                    "Skip to main content\nHome\nViews\nSearch\nTicket #4%1213\n"
                    "Subject: Label printer prints blank labels\nStatus: Open\nPriority\nAssignee*\nTags\n"
                    "Ticket fields\nBrand\nType*\nService Zendesk Integrations\nCall via Zoom Contact Center\n"
                    "Recording\nPlayback speed\n1x\n"
                    "[00:%2:02] Customer: Hi, my label printer prints blank labels, call %1.\n"
                    "[00:%2:09] Agent: Sorry to hear that. Can I verify the account email first?\n"
                    "[00:%2:31] Agent: Thanks, verified. Let us restart the printer, attempt %1.\n"
                    "[00:%2:40] Customer: Still blank on attempt %1, I want a supervisor.\n"
                    "[00:%2:52] Agent: I will escalate to a senior tech and set up a replacement %1.\n"
                    "Related articles\nPrivacy policy\nPowered by Zendesk\n")
                    .arg(n, mm);
    }
    return page;
}

// The provider's reply is a wrapper whose output_text holds prose followed by the indented JSON,
// so the audit reader has to find the object inside the surrounding text. The grade field says
// "A+" while the score is 84. The screen is later expected to show "Grade: B", so the shown grade
// does not take this field.
QByteArray gradedAnswer()
{
    const QJsonObject o{{"qa_score", 84},
                        {"grade", "A+"},
                        {"confidence", 0.82},
                        {"missing_steps", QJsonArray{"Confirm the callback number", "Log the case number"}},
                        {"compliance_flags", QJsonArray{}},
                        {"risk_flags", QJsonArray{"Promise of same-day shipping"}},
                        {"coaching_notes", QJsonArray{"Replace promises with <b>next steps</b>."}}};
    const QString text = QStringLiteral("Audit below.\n") + QString::fromUtf8(QJsonDocument(o).toJson());
    return QJsonDocument(QJsonObject{{"output_text", text}}).toJson(QJsonDocument::Compact);
}

// Looks up a child by object name and logs the name before returning null on a miss, so a failed
// check says which widget was absent. T defaults to QWidget for callers that only test visibility.
template <typename T = QWidget>
T *find(QWidget *w, const char *name)
{
    auto *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// Waits until the scrolling page has given its content the height it needs
// and kept it for a moment (a change of layout or appearance settles over
// several passes of the event loop).
bool settled(MainWindow &w)
{
    // Without the named scrolling page there is nothing to measure, so this counts as not settled.
    QWidget *page = w.findChild<QWidget *>(QStringLiteral("page"));
    if (!page)
        return false;
    // The page fits when its height is at least what its layout asks for at its current width.
    const auto fits = [page] { return page->height() >= page->heightForWidth(page->width()); };
    // Starts at -1 so no real height matches on the first round, which means at least two rounds
    // are needed. For example, if the page fits at 1800 and is still 1800 after the next 150 ms
    // wait, the call returns true.
    int lastHeight = -1;
    for (int round = 0; round < 20; ++round) {
        // Each round allows up to 5 s for the page to fit. A timeout fails at once instead of
        // trying further rounds.
        if (!QTest::qWaitFor(fits, 5000))
            return false;
        QTest::qWait(150);
        if (fits() && page->height() == lastHeight)
            return true;
        lastHeight = page->height();
    }
    // After 20 rounds without two equal heights in a row, the layout is taken as still moving.
    return false;
}

// Reads a metric card by position in findChildren order: the second label as the value and the
// third as the hint.
QString metricValue(QWidget *card) { return card->findChildren<QLabel *>().value(1)->text(); }
QString metricHint(QWidget *card) { return card->findChildren<QLabel *>().value(2)->text(); }
// The first Pill found under a collapsible panel is taken as its header badge, and its tone is
// read the same way.
QString panelBadge(CollapsiblePanel *panel) { return panel->findChild<Pill *>()->text(); }
Tone panelTone(CollapsiblePanel *panel) { return panel->findChild<Pill *>()->tone(); }

} // namespace

class TestManagerScreen : public QObject
{
    Q_OBJECT
private slots:
    void auditEndToEnd();
};

void TestManagerScreen::auditEndToEnd()
{
    Harness h;
    test::LoopbackServer server;
    QVERIFY(server.listen());
    // The reply is held back 150 ms so the running state can be checked before it arrives: the
    // button text, the disabled button and the processing logo.
    server.setResponse("/v1/responses", test::CannedResponse::json(200, gradedAnswer()).withDelay(150));
    // Pointing the deployment's API base at the local server keeps every provider request inside
    // this process.
    h.ctx.deployment.openaiApiBase = server.baseUrl();
    // Role, provider, model, saved configuration and workspace are written before the services
    // start, so the window comes up already configured for a manager. The workspace name shows up
    // again in the dashboard refresh event.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    h.store->writeText(key::provider, QStringLiteral("openai"));
    h.store->writeText(key::model, QStringLiteral("gpt-4.1-mini"));
    h.store->writeFlag(key::configSaved, true);
    h.store->writeText(key::workspaceId, QStringLiteral("Acme Support"));
    test::MemoryVault vault;
    vault.record = kKey.toUtf8();
    AppServices &services = h.services(&vault);
    MainWindow &w = h.window();
    services.start(&w);
    // Keys load in the background. The wait comes before navigation so the key summary on the
    // Manager screen reads the vault's key as Present.
    QTRY_VERIFY_WITH_TIMEOUT(h.ctx.keys->isLoaded(), 10000);
    auto nav = w.frame().requestScreen(Screen::Manager);
    // requestScreen returns a coroutine task, and waiting on it lets the screen switch finish
    // before the screen is read.
    QCoro::waitFor(nav);
    QCOMPARE(w.frame().screen(), Screen::Manager);
    ManagerScreen *m = w.managerScreen();
    QVERIFY(m);
    AuditReviewPanel *audit = m->auditPanel();
    QaRun &qa = m->workflow();

    // Before any audit.
    QCOMPARE(metricValue(find(m, "managerMetric1")), QStringLiteral("0"));
    QCOMPARE(metricHint(find(m, "managerMetric1")), QStringLiteral("No audits yet"));
    QCOMPARE(metricValue(find(m, "managerMetric4")), QStringLiteral("100"));
    QCOMPARE(metricHint(find(m, "managerMetric4")), QStringLiteral("Balanced scoring"));
    QVERIFY(find(m, "qaResultsEmpty")->isVisibleTo(m));
    QVERIFY(!find(m, "qaResultGrid")->isVisibleTo(m));
    // The recommendation is a button whose click reveals its explanation, which starts hidden.
    auto *recommendation = find<QPushButton>(m, "recommendation1");
    QCOMPARE(recommendation->accessibleName(), QStringLiteral("Run a few audits to unlock trend-based coaching insights."));
    QVERIFY(!find(m, "recommendationExplanation1")->isVisibleTo(m));
    recommendation->click();
    QVERIFY(find(m, "recommendationExplanation1")->isVisibleTo(m));
    auto *summaryKey = find<QLineEdit>(m, "summaryKeyPresence");
    QCOMPARE(summaryKey->text(), QStringLiteral("Present"));
    QCOMPARE(summaryKey->accessibleName(), QStringLiteral("Company AI API key"));
    QCOMPARE(find<QLineEdit>(m, "summaryBaseUrl")->text(), QStringLiteral("n/a"));
    QCOMPARE(find<QLineEdit>(m, "summaryConfigVersion")->text(), QStringLiteral("1.0"));
    // The optimizer and the ROI report fill their places; the team scope's is empty.
    QVERIFY(find(m, "managerOptimizerHost")->isVisibleTo(m));
    QVERIFY(find(m, "managerTeamScopeHost") && !find(m, "managerTeamScopeHost")->isVisibleTo(m));
    // The ROI report's place holds its panel.
    QVERIFY(find(m, "managerRoiHost")->isVisibleTo(m));
    QVERIFY(find(find(m, "managerRoiHost"), "roiPanel"));

    // Intake: accessible names are the visible labels.
    auto *ticket = find<QLineEdit>(m, "qaTicketIdField");
    auto *auditId = find<QLineEdit>(m, "qaAuditIdField");
    QCOMPARE(ticket->accessibleName(), QStringLiteral("Ticket ID"));
    QCOMPARE(auditId->accessibleName(), QStringLiteral("Audit ID"));
    QCOMPARE(audit->transcriptField()->accessibleName(), QStringLiteral("Original transcript"));
    QCOMPARE(audit->notesField()->accessibleName(), QStringLiteral("Agent wrap notes"));
    // Keystrokes in the ID fields reach the run at once, as the ticket ID comparison shows.
    QTest::keyClicks(ticket, QStringLiteral("ZD-8821"));
    QTest::keyClicks(auditId, QStringLiteral("QY-20260304-AB12CD"));
    QCOMPARE(qa.ticketId(), QStringLiteral("ZD-8821"));

    // A whole copied page is cleaned on paste; the badge row says what was kept.
    const QString page = ticketPage();
    // The cleanup plan is computed straight from the page, so the field's text can be compared
    // with plan.text exactly. ReplaceField means the whole field takes the cleaned text.
    const PastePlan plan = planTranscriptPaste(page);
    QCOMPARE(plan.action, PastePlan::Action::ReplaceField);
    // Pasting through the real clipboard into the focused field follows the same path as a user's
    // paste.
    QGuiApplication::clipboard()->setText(page);
    audit->transcriptField()->setFocus();
    audit->transcriptField()->paste();
    // The transcript is pushed to the run and the derived badges are recomputed before either is
    // read.
    audit->flushInputs();
    audit->refreshDerived();
    QCOMPARE(audit->transcriptField()->toPlainText(), plan.text);
    QCOMPARE(qa.transcript(), plan.text);
    QVERIFY(!audit->pasteNote().isEmpty());
    QVERIFY(find(m, "qaPasteNote")->isVisibleTo(m));
    const QStringList badges = audit->badgeTexts();
    // The badges run in order: long-transcript mode first, then the character count, with the
    // cleanup badge expected last.
    QCOMPARE(badges.value(0), QStringLiteral("Long Transcript Mode • Standby"));
    QVERIFY(badges.value(1).endsWith(QStringLiteral(" chars")));
    QVERIFY(badges.last().startsWith(QStringLiteral("Paste Cleanup • ")));
    // Nothing is matched or in conflict yet: 0 of 8 policies.
    QCOMPARE(find<Pill>(m, "matchedPoliciesChip")->text(), QStringLiteral("Matched policies • 0 / 8"));
    QCOMPARE(find<Pill>(m, "policyConflictsChip")->text(), QStringLiteral("Policy conflicts • 0"));

    audit->notesField()->setFocus();
    // Typed one line at a time with Return between lines, so the field ends up holding exactly
    // kNotes, which the prompt check relies on.
    const QStringList noteLines = kNotes.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < noteLines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(audit->notesField(), Qt::Key_Return);
        QTest::keyClicks(audit->notesField(), noteLines[i]);
    }

    // Run against the loopback provider.
    auto *run = find<QPushButton>(m, "runQaAuditButton");
    auto *copy = find<QPushButton>(m, "copyQaReportButton");
    auto *exportTxt = find<QPushButton>(m, "exportQaReportButton");
    // With no result yet, copy and export stay disabled.
    QVERIFY(!copy->isEnabled() && !exportTxt->isEnabled());
    // The spy is attached before the click so the finished signal cannot be missed.
    QSignalSpy done(&qa, &QaRun::finished);
    QTest::mouseClick(run, Qt::LeftButton);
    // During the click, and before the delayed reply arrives, the button switches to "Running..."
    // and disables itself. Its accessible name follows its text.
    QCOMPARE(run->text(), QStringLiteral("Running..."));
    QCOMPARE(run->accessibleName(), run->text());
    QVERIFY(!run->isEnabled());
    // The header logo follows the audit through the frame.
    QTRY_COMPARE(w.headerLogo()->status(), QString(qastate::processing));
    // The run gets up to 20 s to finish. An empty frame error line means the reply was accepted.
    QVERIFY(done.wait(20000));
    QCOMPARE(w.frame().errorLine(), QString());
    QTRY_COMPARE(w.headerLogo()->status(), QString(qastate::success));
    QCOMPARE(run->text(), QStringLiteral("Run QA audit"));
    QVERIFY(run->isEnabled() && copy->isEnabled() && exportTxt->isEnabled());
    // The prompt is the "input" string of the last request's JSON body. A body that does not parse
    // gives an empty string, and the checks below then fail.
    const QString prompt =
        server.lastRequest().json().value_or(QJsonValue()).toObject().value(QLatin1String("input")).toString();
    // Cleanup mode is announced because the transcript came from a cleaned paste. The notes reach
    // the provider verbatim, while page furniture such as "Playback speed" must not.
    QVERIFY(prompt.contains(QStringLiteral("COPY-PASTE CLEANUP MODE:")));
    QVERIFY(prompt.contains(kNotes));
    QVERIFY(!prompt.contains(QStringLiteral("Playback speed")));

    // The result panels.
    QVERIFY(!find(m, "qaResultsEmpty")->isVisibleTo(m));
    QVERIFY(find(m, "qaResultGrid")->isVisibleTo(m));
    // The reply said "A+", but the shown grade is B, following the score of 84.
    QCOMPARE(find<QLabel>(m, "qaScoreValue")->text(), QStringLiteral("84 / 100"));
    QCOMPARE(find<QLabel>(m, "qaGradeLine")->text(), QStringLiteral("Grade: B"));
    QCOMPARE(find<QLabel>(m, "qaConfidenceLine")->text(), QStringLiteral("Confidence: 0.82"));
    QCOMPARE(find<QPlainTextEdit>(m, "qaMissingStepsText")->toPlainText(),
             QStringLiteral("Confirm the callback number\nLog the case number"));
    QCOMPARE(find<QPlainTextEdit>(m, "qaComplianceFlagsText")->toPlainText(), QStringLiteral("None"));
    QCOMPARE(find<QPlainTextEdit>(m, "qaRiskFlagsText")->toPlainText(),
             QStringLiteral("Promise of same-day shipping\nTriggered phrase \"I promise\" (medium/risk)"));
    // Outside text stays plain text.
    QCOMPARE(find<QPlainTextEdit>(m, "qaCoachingNotesText")->toPlainText(),
             QStringLiteral("Replace promises with <b>next steps</b>."));
    // The earliest stamp, 00:10:02, comes from the page's first block. QVERIFY2 prints the whole
    // timeline if the check fails.
    const QString timeline = find<QPlainTextEdit>(m, "qaTimelineText")->toPlainText();
    QVERIFY2(timeline.startsWith(QStringLiteral("Timestamp evidence detected: ~00:10:02")), qPrintable(timeline));
    QVERIFY(timeline.endsWith(QStringLiteral("Severity: Low delay")));
    auto *raw = find<CollapsiblePanel>(m, "rawQaJsonPanel");
    QCOMPARE(panelBadge(raw), QStringLiteral("Ready"));
    QCOMPARE(panelTone(raw), Tone::Success);
    // Opening the raw JSON panel is remembered in the store as "1".
    raw->header()->click();
    QCOMPARE(h.store->readText(key::managerRawQaJsonOpen), QStringLiteral("1"));
    // The raw text is the parsed result serialized by qaResultJson, not the provider's original
    // text.
    QCOMPARE(find<QPlainTextEdit>(m, "rawQaJsonText")->toPlainText(), qaResultJson(*qa.result()));

    // The team view follows the new audit.
    QTRY_COMPARE(metricValue(find(m, "managerMetric1")), QStringLiteral("1"));
    QCOMPARE(metricValue(find(m, "managerMetric2")), QStringLiteral("B"));
    QVERIFY(metricHint(find(m, "managerMetric2")).startsWith(QStringLiteral("84% average • Latest audit ")));
    auto *insights = find<CollapsiblePanel>(m, "managerTeamInsights");
    QCOMPARE(panelBadge(insights), QStringLiteral("Grade B • 84% avg"));
    insights->header()->click();
    auto *gauge = find<ScoreGaugeWidget>(m, "teamAverageGauge");
    QCOMPARE(gauge->valueText(), QStringLiteral("84%"));
    // With one audit, the team average equals that audit's score.
    QCOMPARE(gauge->sublabelText(), QStringLiteral("84% Team is performing well • B"));
    // The gauge exposes its title as its accessible name and its figure as its accessible value.
    QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(gauge);
    QVERIFY(ai);
    QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("Team QA Average"));
    QCOMPARE(ai->text(QAccessible::Value), QStringLiteral("84%"));
    QCOMPARE(find<ScoreGaugeWidget>(m, "executionHealthGauge")->valueText(), QStringLiteral("72%"));
    // The selected ticket line joins the latest audit's ticket ID, grade and score.
    QCOMPARE(find<QLabel>(m, "selectedTicketLine")->text(), QStringLiteral("Selected ticket: ZD-8821 • Grade B • 84%"));
    auto *trend = find<CollapsiblePanel>(m, "managerRecentAuditTrend");
    QCOMPARE(panelBadge(trend), QStringLiteral("1 recent"));
    trend->header()->click();
    QVERIFY(find(m, "recentAudit1"));
    QCOMPARE(find(m, "recentAudit1")->findChild<QLabel *>()->text(), QStringLiteral("ZD-8821 • 84%"));
    QCOMPARE(metricValue(find(m, "breachFrequencyCard")), QStringLiteral("0%"));
    // Confidence 0.82 is shown as "Medium". The value is polled because the card may update after
    // the others.
    QTRY_COMPARE(metricValue(find(m, "aiOutputConfidenceCard")), QStringLiteral("Medium"));

    // Takes screenshots in all four combinations of dark or light and standard or compact. Compact
    // uses a narrower 900-pixel window, and each shot waits for the layout to settle first.
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            w.frame().setDark(dark);
            w.frame().setCompact(compact);
            w.resize(compact ? QSize(900, 900) : QSize(1280, 900));
            QVERIFY(settled(w));
            const QString name = QStringLiteral("manager-audit-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          compact ? QStringLiteral("compact") : QStringLiteral("standard"));
            saveScreenshot(&w, name);
            saveScreenshot(m, name + QStringLiteral("-screen"));
        }
    }
    // Restores the standard dark look for the rest of the test.
    w.frame().setCompact(false);
    w.frame().setDark(true);

    // "Refresh manager dashboard" keeps the figures and records the refresh.
    QTest::mouseClick(find<QPushButton>(m, "refreshManagerDashboardButton"), Qt::LeftButton);
    // The refresh event is expected at the front of the log, ahead of the audit's events. It
    // carries the workspace written at setup and the team ID "default".
    const QJsonObject refreshed = services.eventLog().events().first().toObject();
    QCOMPARE(refreshed.value("action").toString(), QStringLiteral("dashboard_refresh_manual"));
    QCOMPARE(refreshed.value("details").toObject().value("workspaceId").toString(), QStringLiteral("Acme Support"));
    QCOMPARE(refreshed.value("details").toObject().value("teamId").toString(), QStringLiteral("default"));
    QCOMPARE(metricValue(find(m, "managerMetric1")), QStringLiteral("1"));

    // Copy and export the report, export the trend.
    QTest::mouseClick(copy, Qt::LeftButton);
    // The copied report starts with the ticket ID line and then the audit ID line.
    QVERIFY(h.clipboard.value.startsWith(QStringLiteral("Ticket ID: ZD-8821\nAudit ID: QY-20260304-AB12CD\n")));
    QTest::mouseClick(exportTxt, Qt::LeftButton);
    // The report file's name joins the ticket ID and the audit ID.
    QCOMPARE(h.fileSave.saved.last().first, QStringLiteral("Quillary_QA_ZD-8821_QY-20260304-AB12CD.txt"));
    QTest::mouseClick(find<QPushButton>(m, "exportAuditTrendButton"), Qt::LeftButton);
    QVERIFY(h.fileSave.saved.last().first.startsWith(QStringLiteral("Quillary_Audit_Trend_")));
    // The trend export is a JSON array with one object per audit in the history, so one here.
    const QJsonArray exported = QJsonDocument::fromJson(h.fileSave.saved.last().second).array();
    QCOMPARE(exported.size(), 1);
    QCOMPARE(exported[0].toObject().value("ticketId").toString(), QStringLiteral("ZD-8821"));

    // "Clear RAW JSON" leaves the result; "Clear audit" clears everything.
    QTest::mouseClick(find<QPushButton>(m, "clearRawQaJsonButton"), Qt::LeftButton);
    QCOMPARE(find<QPlainTextEdit>(m, "rawQaJsonText")->toPlainText(), QString());
    QCOMPARE(panelBadge(raw), QStringLiteral("Empty"));
    // Copying raw JSON is disabled once its text is empty, while the result grid stays up.
    QVERIFY(!find<QPushButton>(m, "copyRawQaJsonButton")->isEnabled());
    QVERIFY(find(m, "qaResultGrid")->isVisibleTo(m));
    // Clearing the audit empties the IDs, the transcript, the notes, the paste note and the result
    // panels, and also resets the run's own transcript, notes and result.
    QTest::mouseClick(find<QPushButton>(m, "clearAuditButton"), Qt::LeftButton);
    QVERIFY(ticket->text().isEmpty() && auditId->text().isEmpty());
    QVERIFY(audit->transcriptField()->toPlainText().isEmpty());
    QVERIFY(audit->notesField()->toPlainText().isEmpty());
    QVERIFY(!find(m, "qaPasteNote")->isVisibleTo(m));
    QVERIFY(find(m, "qaResultsEmpty")->isVisibleTo(m));
    QVERIFY(!find(m, "qaResultGrid")->isVisibleTo(m));
    QVERIFY(!copy->isEnabled());
    QVERIFY(!qa.hasResult() && qa.transcript().isEmpty() && qa.notes().isEmpty());
    // The audit stays in the history.
    QCOMPARE(metricValue(find(m, "managerMetric1")), QStringLiteral("1"));

    // The rubric editor: the total badge and tone follow every keystroke
    // without rebuilding the rows.
    RubricEditorPanel *rubric = m->rubricEditor();
    QCOMPARE(panelBadge(rubric), QStringLiteral("Weight 100"));
    QCOMPARE(panelTone(rubric), Tone::Success);
    rubric->header()->click();
    QCOMPARE(h.store->readText(key::managerRubricOpen), QStringLiteral("1"));
    const int builds = rubric->rowBuilds();
    // The fourth row's weight field maps to rubric index 3, and its default is 20.
    auto *clarity = find<QLineEdit>(rubric, "rubricWeight4");
    QCOMPARE(clarity->text(), QStringLiteral("20"));
    QCOMPARE(clarity->accessibleName(), QStringLiteral("Weight"));
    clarity->setFocus();
    // Selecting all first makes the typed "15" replace the 20, so the total drops from 100 to 95.
    // The badge, the total chip and their tone then turn to Warning, and metric 4 asks for a total
    // of 100.
    clarity->selectAll();
    QTest::keyClicks(clarity, QStringLiteral("15"));
    QCOMPARE(panelBadge(rubric), QStringLiteral("Weight 95"));
    QCOMPARE(panelTone(rubric), Tone::Warning);
    QCOMPARE(find<Pill>(rubric, "rubricTotalChip")->text(), QStringLiteral("Total weight: 95"));
    QCOMPARE(find<Pill>(rubric, "rubricTotalChip")->tone(), Tone::Warning);
    QCOMPARE(metricHint(find(m, "managerMetric4")), QStringLiteral("Recommended total: 100"));
    // An unchanged build count and kept focus show that the edit updated the total in place.
    QCOMPARE(rubric->rowBuilds(), builds);
    QVERIFY(clarity->hasFocus());
    QCOMPARE(m->workflow().rules().rubric().at(3).weight, 15.0);
    // The Up arrow raises the weight by one, so the total goes from 95 to 96.
    QTest::keyClick(clarity, Qt::Key_Up);
    QCOMPARE(panelBadge(rubric), QStringLiteral("Weight 96"));
    // Adding an item is the step here that rebuilds the rows, once. The new item adds 10 to the
    // total (96 to 106), and focus moves to its name field.
    QTest::mouseClick(find<QPushButton>(rubric, "addRubricItemButton"), Qt::LeftButton);
    QCOMPARE(rubric->rowBuilds(), builds + 1);
    QCOMPARE(panelBadge(rubric), QStringLiteral("Weight 106"));
    QVERIFY(find<QLineEdit>(rubric, "rubricName5")->hasFocus());
    // The rebuilt rows are on screen, not only in the list.
    QTRY_VERIFY(find(rubric, "rubricItem1")->isVisible() && find(rubric, "rubricItem5")->isVisible());

    // A new red-flag rule starts at Medium with the category "risk"; the
    // QA patch is not offered until it is wired in.
    RedFlagRulesPanel *flags = m->redFlagEditor();
    flags->header()->click();
    // The new rule is the fourth, so the badge reads "4 rules" and its widgets carry the suffix 4.
    QTest::mouseClick(find<QPushButton>(flags, "addRedFlagRuleButton"), Qt::LeftButton);
    QCOMPARE(panelBadge(flags), QStringLiteral("4 rules"));
    QTRY_VERIFY(find(flags, "redFlagRule4")->isVisible());
    QCOMPARE(find<QComboBox>(flags, "redFlagSeverity4")->currentText(), QStringLiteral("Medium"));
    QCOMPARE(find<QLineEdit>(flags, "redFlagCategory4")->text(), QStringLiteral("risk"));
    // This panel offers no save button for QA rules.
    QVERIFY(!flags->findChild<QPushButton *>(QStringLiteral("saveQaRulesButton")));
    // Two looks are captured: dark standard and light compact.
    for (const bool compact : {false, true}) {
        w.frame().setDark(!compact);
        w.frame().setCompact(compact);
        w.resize(compact ? QSize(900, 900) : QSize(1280, 900));
        QVERIFY(settled(w));
        const QString look = compact ? QStringLiteral("light-compact") : QStringLiteral("dark-standard");
        saveScreenshot(rubric, QStringLiteral("manager-rubric-editor-") + look);
        saveScreenshot(flags, QStringLiteral("manager-red-flag-rules-") + look);
    }
    w.frame().setCompact(false);
    w.frame().setDark(true);

    // The administration screen previews the same rules read-only.
    auto toAdmin = w.frame().requestScreen(Screen::Admin);
    QCoro::waitFor(toAdmin);
    auto *governance = find<CollapsiblePanel>(w.adminScreen(), "adminQaGovernance");
    QCOMPARE(panelBadge(governance), QStringLiteral("Rubric 106 • Flags 4"));
    QCOMPARE(panelTone(governance), Tone::Warning);
    governance->header()->click();
    auto *preview = find<QPlainTextEdit>(governance, "rubricPreview");
    QVERIFY(preview->isReadOnly());
    QCOMPARE(preview->toPlainText(), rubricText(m->workflow().rules().rubric()));
}

QTEST_MAIN(TestManagerScreen)
#include "TestManagerScreen.moc"
