// The agent console end to end on the real window: the real key store and
// vault, the real gateway against a loopback provider, the real logs and
// counters on a fresh profile.
#include "counters/AnalyticsCounters.h"
#include "frame/SharedWidgets.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "host/Async.h"
#include "screens/AgentScreen.h"
#include "screens/MainWindow.h"
#include "security/DiagnosticLog.h"
#include "security/KeyStore.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"
#include "transcript/PasteCleanup.h"
#include "wrap/GenerateWrap.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace qy;
using namespace qy::testgui;

namespace {

// Drives the agent console end to end through its real window and services. Each test builds a
// Console on a fresh profile, points the provider base address at a loopback server, and saves a
// configuration through the administration screen. It then types, pastes, generates and copies
// through widgets looked up by object name. The constants and ticketPage supply the key, policy,
// style, a canned provider answer and a noisy copied page, with marker words that later checks
// search the profile and the diagnostics for. open() must come before saveConfiguration(), and the
// server's response for /v1/responses is set before Generate is pressed.
const QString kKey = QStringLiteral("sk-test-agent-4242");
const QString kPolicy = QStringLiteral("Refunds above 50 USD need supervisor approval.");
const QString kStyle = QStringLiteral("Write in plain, neutral language.");
// The canned provider answer: labelled sections, action items and a marker word.
// nothingOfTheCaseIsStored later searches every profile file for that marker, and
// pasteGenerateCopyClear checks that the leading Summary label is not doubled in the laid-out
// wrap.
const QByteArray kAnswer = "Summary: Label printer prints blank labels; canary WRAPCANARY5512.\n"
                           "Key Issue: Blank labels after a driver update.\n"
                           "Resolution: Restarted the printer and escalated to a senior tech.\n"
                           "Action Items:\n- Ship a replacement printer\n- Call back in two days\n"
                           "Priority: High";

// A copied contact-centre ticket page: page furniture around the call, the
// whole screen repeated the way a long page scrolls.
QString ticketPage()
{
    // Accumulates every repeated screen into one string, the way a long page reads when copied
    // whole.
    QString page;
    // Fourteen copies of the same screen, each numbered by b. pasteGenerateCopyClear expects
    // planTranscriptPaste to classify this page as ReplaceField.
    for (int b = 0; b < 14; ++b) {
        const QString n = QString::number(b);
        const QString mm = QString::number(10 + b);
        // arg(n, mm) fills %1 with the block number and %2 with the minutes; for b = 3 the ticket
        // line becomes "Ticket #43213".
        page += QStringLiteral(
                    "Skip to main content\nHome\nViews\nSearch\nTicket #4%1213\n"
                    "Subject: Label printer prints blank labels\nStatus: Open\nPriority\nAssignee*\nTags\n"
                    "Ticket fields\nBrand\nType*\nService Zendesk Integrations\nCall via Zoom Contact Center\n"
                    "Recording\nPlayback speed\n1x\n"
                    "[10:%2:02] Customer: Hi, my label printer prints blank labels TXCANARY7731 call %1.\n"
                    "[10:%2:09] Agent: Sorry to hear that. Can I verify the account email first?\n"
                    "[10:%2:20] Customer: Sure, it is jane%1@example.com.\n"
                    "[10:%2:31] Agent: Thanks, verified. Let us restart the printer, attempt %1.\n"
                    "[10:%2:40] Customer: Still blank on attempt %1, the error light is blinking.\n"
                    "[10:%2:52] Agent: I will escalate to a senior tech and set up a replacement %1.\n"
                    "Related articles\nPrivacy policy\nPowered by Zendesk\n")
                    .arg(n, mm);
    }
    // The result holds the page furniture and the call lines fourteen times over, so cleanup has
    // both repetition and noise to remove.
    return page;
}

// Looks a widget up by object name among all descendants of w, cast to T, which defaults to
// QWidget. When no such widget exists it logs a warning naming it and returns null, so callers
// that dereference the result rely on the name existing.
template <typename T = QWidget>
T *find(QWidget &w, const char *name)
{
    // findChild searches recursively by default, so widgets nested deep in the window's layout are
    // found too.
    auto *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// Awaits a task that may throw without hanging the test.
template <typename T>
QCoro::Task<bool> settle(QCoro::Task<T> task)
{
    // A normal finish yields true and any exception yields false, so a caller awaiting settle
    // always gets a value instead of an escaping exception.
    try {
        co_await task;
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// One console on a fresh profile: services, window, loopback provider.
struct Console
{
    // Declared first so it is constructed before the server and destroyed after it; w and agent
    // are non-owning pointers filled in by open() and stay null until it runs.
    Harness h;
    test::LoopbackServer server;
    MainWindow *w = nullptr;
    AgentScreen *agent = nullptr;

    // loadKeys: let the key store read the (empty) vault.
    bool open(bool loadKeys = true)
    {
        // The server must be listening before its baseUrl can be handed to the deployment; a false
        // return makes the caller's QVERIFY stop the test early.
        if (!server.listen())
            return false;
        // Set on the context before services() and window() are fetched, so the gateway talks to
        // the loopback server and not to a real provider.
        h.ctx.deployment.openaiApiBase = server.baseUrl();
        AppServices &services = h.services();
        w = &h.window();
        // With loadKeys false the services are never started, so the key store never reads the
        // vault; the "key still loading" row of checks relies on this.
        if (loadKeys)
            services.start(w);
        // open succeeds only if the window exposes an agent screen; every later helper
        // dereferences agent.
        agent = w->agentScreen();
        return agent != nullptr;
    }
    // The workflow behind the screen; tests call it directly and spy on its finished signal.
    GenerateWrap &flow() { return agent->workflow(); }
    // Looked up in the window: a small window pins the action row under the page.
    QPushButton *button(const char *name) { return find<QPushButton>(*w, name); }

    // The administrator's save: provider openai, the key typed into the
    // provider form, "Save configuration" on the administration screen.
    bool saveConfiguration()
    {
        // Waits up to 20 s for the key store to finish loading; until then the save cannot store a
        // key, and a false return fails the caller instead of hanging.
        if (!QTest::qWaitFor([&] { return h.ctx.keys->isLoaded(); }, 20000))
            return false;
        // Policy and style go straight into the store. pasteGenerateCopyClear later finds both in
        // the prompt under their headers.
        h.store->writeText(key::policyText, kPolicy);
        h.store->writeText(key::wrapStyleInstructions, kStyle);
        // Navigation is a coroutine task; waitFor spins the event loop until it completes, and the
        // frame may still refuse, which is checked next.
        auto nav = w->frame().requestScreen(Screen::Admin);
        QCoro::waitFor(nav);
        if (w->frame().screen() != Screen::Admin) {
            qWarning() << "admin screen refused";
            return false;
        }
        // Provider and model are set on the configuration object directly, and only the key
        // travels through the form. The request body and the failure diagnostics are later
        // expected to name this model.
        h.ctx.providerConfig->setProvider(QStringLiteral("openai"));
        h.ctx.providerConfig->setModel(QStringLiteral("gpt-4.1-mini"));
        auto *keyField = find<QLineEdit>(*w, "providerApiKey");
        auto *save = find<QPushButton>(*w, "saveConfigurationButton");
        if (!keyField || !save)
            return false;
        // Cleared first so the typed characters replace any prefilled key rather than appending to
        // it.
        keyField->clear();
        QTest::keyClicks(keyField, kKey);
        QTest::mouseClick(save, Qt::LeftButton);
        // Done only when the key store holds exactly kKey and the configSaved flag is set, within
        // 30 s. On a timeout the warning prints each part separately so the stalled piece can be
        // seen.
        if (!QTest::qWaitFor([&] { return h.ctx.keys->key() == kKey && h.store->readFlag(key::configSaved); },
                             30000)) {
            qWarning() << "save did not finish:" << w->frame().errorLine() << h.ctx.keys->state()
                       << h.ctx.keys->isLoaded() << h.store->readFlag(key::configSaved) << (h.ctx.keys->key() == kKey);
            return false;
        }
        // Returns to the agent screen, and reports success only if the frame actually landed
        // there.
        auto back = w->frame().requestScreen(Screen::Agent);
        QCoro::waitFor(back);
        return w->frame().screen() == Screen::Agent;
    }

    void typeTicket(const QString &text)
    {
        // Typing key by key drives the same edit handlers a user would; clearing first makes the
        // text replace the previous id.
        auto *ticket = find<QLineEdit>(*agent, "ticketIdField");
        ticket->clear();
        QTest::keyClicks(ticket, text);
    }

    void paste(const QString &text)
    {
        // Goes through the system clipboard and the field's own paste(), so the field's paste
        // handling runs (cleanup, note and undo step). flushTranscript then brings the screen's
        // state up to date with the field before the caller inspects it.
        QGuiApplication::clipboard()->setText(text);
        auto *field = agent->transcriptField();
        field->setFocus();
        field->paste();
        agent->flushTranscript();
    }

    // Presses Generate and waits until the action has ended.
    bool generate(int timeoutMs = 20000)
    {
        // The spy is created before the click so a finish emitted during the click itself is still
        // recorded.
        QSignalSpy done(&flow(), &GenerateWrap::finished);
        QTest::mouseClick(button("generateWrapButton"), Qt::LeftButton);
        // count() > 0 covers a generation that ends inside the click, for example when a check
        // refuses at once; otherwise it waits up to the timeout.
        return done.count() > 0 || done.wait(timeoutMs);
    }

    QJsonObject lastDiagnostic()
    {
        // Returns the first entry of the diagnostic log, or an empty object when the log has none;
        // callers read it as the entry of the failure just provoked.
        const QJsonArray entries = h.services().diagnosticLog().entries();
        return entries.isEmpty() ? QJsonObject() : entries.first().toObject();
    }
};

// Builds the compact JSON success body {"output_text": text} that the loopback server returns for
// /v1/responses.
QByteArray okAnswer(const QByteArray &text)
{
    QJsonObject o{{QStringLiteral("output_text"), QString::fromUtf8(text)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// QtTest runs these slots in declaration order, and each test builds its own Console or Harness
// where it needs one, so no window state passes from one test to the next; each *_data slot feeds
// the rows of the slot with the same name.
class TestAgentConsole : public QObject
{
    Q_OBJECT
private slots:
    void pasteGenerateCopyClear();
    void checks_data();
    void checks();
    void providerFailures_data();
    void providerFailures();
    void nothingOfTheCaseIsStored();
    void duration_data();
    void duration();
    void orderlyCloseEndsActivities_data();
    void orderlyCloseEndsActivities();
    void keyboardRoadWhileProcessing();
    void answerForAnotherCaseIsDropped_data();
    void answerForAnotherCaseIsDropped();
    void generatedTimeKeptWhenShownAgain();
    void analyticsStripFollowsItsFlag();
    void keysAndCopiedFeedback();
};

// Walks one case through the whole console. It covers field rules and accessible names, a cleaned
// full-page paste with undo, a delayed generation and its busy state, and the exact request the
// provider receives. It then checks the laid-out wrap, copying and its counters, screenshots in
// every theme and density, a refused clipboard, re-layout after a ticket edit, clearing,
// long-transcript compression, and a new audit id.
void TestAgentConsole::pasteGenerateCopyClear()
{
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    // A 150 ms delay keeps the request in flight for the busy checks right after the click, and
    // makes the recorded duration at least 100 ms.
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)).withDelay(150));
    auto *generate = c.button("generateWrapButton");
    auto *copy = c.button("copyTicketFormatButton");
    auto *output = find<QPlainTextEdit>(*c.agent, "wrapOutputField");
    // With an empty ticket id Generate starts disabled, and Copy stays disabled until a wrap
    // exists.
    QVERIFY(!generate->isEnabled()); // no ticket id yet
    // Assistive technology reads the visible labels.
    QCOMPARE(find<QLineEdit>(*c.agent, "ticketIdField")->accessibleName(), QStringLiteral("Ticket ID"));
    QCOMPARE(find<QLineEdit>(*c.agent, "auditIdField")->accessibleName(), QStringLiteral("Quill Audit ID"));
    QCOMPARE(c.agent->transcriptField()->accessibleName(), QStringLiteral("Transcript intake"));
    QCOMPARE(output->accessibleName(), QStringLiteral("Ticket-ready output"));
    QCOMPARE(copy->accessibleName(), QStringLiteral("Copy ticket format"));
    QVERIFY(!copy->isEnabled());

    // A ticket id of spaces counts as no ticket, so Generate stays disabled.
    c.typeTicket(QStringLiteral("   "));
    QVERIFY(!generate->isEnabled());
    c.typeTicket(QStringLiteral("ZD-8821"));
    QVERIFY(generate->isEnabled());
    // Typing writes the ticket id to the store at once; the audit id already exists, carries a QY-
    // prefix and is stored as well.
    QCOMPARE(c.h.store->readText(key::ticketId), QStringLiteral("ZD-8821"));
    const QString auditId = c.flow().auditId();
    QVERIFY(auditId.startsWith(QStringLiteral("QY-")));
    QCOMPARE(c.h.store->readText(key::auditId), auditId);

    // A whole copied page is cleaned on paste, and the paste stays undoable.
    const QString page = ticketPage();
    // The expected cleaned text is computed independently, so the field's content after the paste
    // can be compared exactly.
    const PastePlan plan = planTranscriptPaste(page);
    QCOMPARE(plan.action, PastePlan::Action::ReplaceField);
    auto *field = c.agent->transcriptField();
    // Earlier notes in the field let undo show what it restores, and they prove a ReplaceField
    // paste replaces rather than appends.
    field->setPlainText(QStringLiteral("notes typed earlier"));
    c.paste(page);
    QCOMPARE(field->toPlainText(), plan.text);
    QVERIFY(c.agent->pasteNote().startsWith(QStringLiteral("Provider full-page paste cleaned: kept ")));
    auto *note = find<QLabel>(*c.agent, "pasteNote");
    QVERIFY(note->isVisibleTo(c.agent));
    QCOMPARE(note->text(), c.agent->pasteNote());
    QStringList badges = c.agent->badgeTexts();
    // The first badge reports long-transcript mode on standby for this size, the second a
    // character count, and the last the paste cleanup.
    QCOMPARE(badges.value(0), QStringLiteral("Long Transcript Mode • Standby"));
    QVERIFY(badges.value(1).endsWith(QStringLiteral(" chars")));
    QVERIFY(badges.last().startsWith(QStringLiteral("Paste Cleanup • ")));
    // One undo step brings back the field as it was before the paste.
    field->undo();
    QCOMPARE(field->toPlainText(), QStringLiteral("notes typed earlier"));
    field->redo();
    QCOMPARE(field->toPlainText(), plan.text);
    // Typing clears the note.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral(" "));
    QVERIFY(c.agent->pasteNote().isEmpty());
    QVERIFY(!note->isVisibleTo(c.agent));
    // Undo removes the space so the transcript sent is exactly the cleaned text, and flush pushes
    // that back to the workflow.
    field->undo();
    c.agent->flushTranscript();

    // Generate: the button reads "Generating..." while the request runs.
    QSignalSpy done(&c.flow(), &GenerateWrap::finished);
    QTest::mouseClick(generate, Qt::LeftButton);
    // Right after the click, before the event loop runs, the state already reads processing; this
    // works because the answer is held back by the server delay.
    QCOMPARE(c.flow().processingState(), QString(wrapstate::processing));
    QCOMPARE(generate->text(), QStringLiteral("Generating..."));
    QCOMPARE(generate->accessibleName(), generate->text());
    QVERIFY(!generate->isEnabled());
    QVERIFY(c.w->frame().busy());
    QCOMPARE(c.w->headerLogo()->status(), QString(wrapstate::processing));
    // While generating, the store holds a runtime activity marker naming generate_wrap; it is gone
    // once the run ends. orderlyCloseEndsActivities shows what the next start makes of it.
    QCOMPARE(c.h.store->readJson(key::runtimeActivity).toObject().value(QLatin1String("activity")).toString(),
             QStringLiteral("generate_wrap"));
    QVERIFY(done.wait(20000));
    QCOMPARE(c.w->frame().errorLine(), QString());
    QCOMPARE(c.flow().processingState(), QString(wrapstate::success));
    QCOMPARE(c.w->headerLogo()->status(), QString(wrapstate::success));
    QVERIFY(!c.w->frame().busy());
    QCOMPARE(generate->text(), QStringLiteral("Generate call wrap"));
    QVERIFY(!c.h.store->contains(key::runtimeActivity));
    QVERIFY(c.w->frame().lastDuration().has_value());
    // At least 100 ms follows from the server's 150 ms delay.
    QVERIFY(*c.w->frame().lastDuration() >= 100);

    // The request: key, model, and the prompt's blocks.
    QCOMPARE(c.server.requestCount(), 1);
    const test::RecordedRequest req = c.server.lastRequest();
    // The bearer header carries exactly the key typed into the provider form.
    QCOMPARE(req.header("authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    // value_or gives an empty object for a body that is not JSON, so the checks below fail instead
    // of throwing.
    const QJsonObject body = req.json().value_or(QJsonValue()).toObject();
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("gpt-4.1-mini"));
    const QString prompt = body.value(QLatin1String("input")).toString();
    QVERIFY(prompt.contains(QStringLiteral("COMPANY POLICY / GUIDELINES (authoritative):\n") + kPolicy));
    QVERIFY(prompt.contains(QStringLiteral("WRITING STYLE INSTRUCTIONS:\n") + kStyle));
    QVERIFY(prompt.contains(QStringLiteral("COPY-PASTE CLEANUP MODE:")));
    QVERIFY(prompt.contains(QStringLiteral("Agent: Thanks, verified.")));
    // Call lines reach the prompt, while page furniture such as the playback control label has
    // been cleaned out.
    QVERIFY(!prompt.contains(QStringLiteral("Playback speed")));

    // The laid-out wrap.
    const QString wrap = output->toPlainText();
    QCOMPARE(wrap, c.flow().laidOutWrap());
    QVERIFY(wrap.contains(QStringLiteral("ZD-8821")));
    QVERIFY(wrap.contains(auditId));
    QVERIFY(wrap.contains(QStringLiteral("Ship a replacement printer")));
    // The wrap carries both case ids and the action items, and the template does not repeat the
    // answer's own Summary label.
    QVERIFY(!wrap.contains(QStringLiteral("Summary: Summary:")));

    // Copy puts it on the clipboard and counts.
    QVERIFY(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    // The harness clipboard records what was copied, so the copied text can be compared with the
    // wrap.
    QCOMPARE(c.h.clipboard.value, wrap);
    const QJsonObject counters = c.h.ctx.analytics->current();
    QCOMPARE(counters.value(QLatin1String("copies")).toInt(), 1);
    QCOMPARE(counters.value(QLatin1String("wrapsGenerated")).toInt(), 1);
    QVERIFY(!counters.value(QLatin1String("lastGeneratedAt")).toString().isEmpty());
    auto *snapshot = find<CollapsiblePanel>(*c.agent, "agentStatusSnapshot");
    QVERIFY(snapshot && snapshot->isOpen());
    // After one generation and one copy, the counters read one wrap and one copy, and the status
    // snapshot pill shows the weekly count.
    QVERIFY(snapshot->findChild<Pill *>()->text() == QStringLiteral("1 wraps this week"));
    // The second label inside agentMetric1 holds the metric's value, hence index 1.
    QCOMPARE(find<QWidget>(*c.agent, "agentMetric1")->findChildren<QLabel *>().value(1)->text(), QStringLiteral("1"));
    QVERIFY(!find<QWidget>(*c.agent, "agentKioskCard")->isVisibleTo(c.agent));
    QVERIFY(!find<QWidget>(*c.agent, "customProviderNote")->isVisibleTo(c.agent));

    // Four passes cover dark and light in standard and compact. The last pass is light compact, so
    // the two lines after the loop restore dark standard for the rest of the test.
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            c.w->frame().setDark(dark);
            c.w->frame().setCompact(compact);
            // The compact layout is meant for a narrow, notepad-sized window.
            c.w->resize(compact ? QSize(900, 900) : QSize(1280, 900));
            // A short wait lets the layout and styles settle before each capture.
            QTest::qWait(100);
            const QString name = QStringLiteral("agent-console-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          compact ? QStringLiteral("compact") : QStringLiteral("standard"));
            saveScreenshot(c.w, name);
            saveScreenshot(c.agent, name + QStringLiteral("-screen"));
        }
    }
    c.w->frame().setCompact(false);
    c.w->frame().setDark(true);

    // The snapshot's open state is kept.
    snapshot->header()->click();
    QVERIFY(!snapshot->isOpen());
    QCOMPARE(c.h.store->readText(key::agentOverviewOpen), QStringLiteral("0"));
    snapshot->header()->click();
    QCOMPARE(c.h.store->readText(key::agentOverviewOpen), QStringLiteral("1"));

    // A refused clipboard says so.
    c.h.clipboard.refuse = true;
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(c.w->frame().errorLine(), QStringLiteral("Copy failed. Try selecting and copying manually."));
    c.h.clipboard.refuse = false;

    // The processing state returns to idle.
    QTRY_COMPARE_WITH_TIMEOUT(c.flow().processingState(), QString(wrapstate::idle), 4000);

    // A changed ticket id re-lays the wrap without a new request.
    QTest::keyClicks(find<QLineEdit>(*c.agent, "ticketIdField"), QStringLiteral("-B"));
    QVERIFY(output->toPlainText().contains(QStringLiteral("ZD-8821-B")));
    QCOMPARE(c.server.requestCount(), 1);

    // Clear workspace.
    QTest::mouseClick(c.button("clearWorkspaceButton"), Qt::LeftButton);
    QVERIFY(field->toPlainText().isEmpty());
    QVERIFY(output->toPlainText().isEmpty());
    QVERIFY(find<QLineEdit>(*c.agent, "ticketIdField")->text().isEmpty());
    QVERIFY(c.flow().auditId() != auditId);
    QCOMPARE(find<QLineEdit>(*c.agent, "auditIdField")->text(), c.flow().auditId());
    QCOMPARE(c.h.store->readText(key::auditId), c.flow().auditId());
    QVERIFY(!copy->isEnabled());
    QVERIFY(!generate->isEnabled());

    // A long call: compression is used and the badge row says so.
    QString longCall;
    // Four hundred lines of about 75 characters each, roughly 30,000 characters in all, which the
    // badges below report as long-transcript mode.
    for (int i = 0; i < 400; ++i)
        longCall += QStringLiteral("Customer: line %1 about the refund for order 12%1 and a few more words here.\n").arg(i);
    field->setPlainText(longCall);
    c.agent->flushTranscript();
    badges = c.agent->badgeTexts();
    QCOMPARE(badges.value(0), QStringLiteral("Long Transcript Mode • Active"));
    // On failure VERIFY2 prints every badge joined by "|", so the actual row can be read from the
    // log.
    QVERIFY2(badges.value(2).startsWith(QStringLiteral("Sent extractive evidence • ")), qPrintable(badges.join(u'|')));
    QCOMPARE(find<Pill>(*c.agent, "transcriptBadge3")->tone(), Tone::Warning);
    // Cleared so the long call does not carry into the audit id step.
    field->clear();

    // "Generate new audit ID".
    const QString before = c.flow().auditId();
    // The new audit id button alone replaces the id, with nothing else changed.
    QTest::mouseClick(c.button("newAuditIdButton"), Qt::LeftButton);
    QVERIFY(c.flow().auditId() != before);
}

// Each row names the one guard that should stop a generation before any request. keyStep sets how
// far the key store gets, and configSaved sets the saved flag. For example, "no key" reads the
// vault but saves nothing, so the expected message is keyMissing.
void TestAgentConsole::checks_data()
{
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<int>("keyStep"); // 0: vault not read yet, 1: read but no key, 2: key saved
    QTest::addColumn<bool>("configSaved");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("message");
    const QString t = QStringLiteral("Customer: refund please");
    QTest::newRow("ticket of spaces") << QStringLiteral("   ") << 2 << true << t << QString(wrapmsg::ticketRequired);
    QTest::newRow("not configured") << QStringLiteral("ZD-1") << 1 << false << t << QString(wrapmsg::notConfigured);
    QTest::newRow("key still loading") << QStringLiteral("ZD-1") << 0 << true << t << QString(wrapmsg::keyLoading);
    QTest::newRow("no key") << QStringLiteral("ZD-1") << 1 << true << t << QString(wrapmsg::keyMissing);
    // A transcript of only spaces and line breaks counts as empty.
    QTest::newRow("no transcript") << QStringLiteral("ZD-1") << 2 << true << QStringLiteral(" \n ")
                                   << QString(wrapmsg::transcriptRequired);
}

// Starts generateWrap directly and expects it to end synchronously with the row's message. The
// state must be idle, the frame not busy, no request made and no runtime activity left; the stale
// "old error" shows the message replaced whatever was shown before.
void TestAgentConsole::checks()
{
    QFETCH(QString, ticket);
    QFETCH(int, keyStep);
    QFETCH(bool, configSaved);
    QFETCH(QString, transcript);
    QFETCH(QString, message);
    Console c;
    // keyStep 0 opens without starting the services, so the key store is still loading when
    // Generate runs.
    QVERIFY(c.open(keyStep > 0));
    // Step 2 performs the full save; step 1 only waits for the vault to be read, leaving no key.
    if (keyStep == 2)
        QVERIFY(c.saveConfiguration());
    else if (keyStep == 1)
        QTRY_VERIFY(c.h.ctx.keys->isLoaded());
    // Written after any save, so the row's value overrides the flag that saveConfiguration sets.
    c.h.store->writeFlag(key::configSaved, configSaved);
    c.typeTicket(ticket);
    c.agent->transcriptField()->setPlainText(transcript);
    c.agent->flushTranscript();
    // A stale error left on the frame, which each guard's message must replace.
    c.w->frame().showError(QStringLiteral("old error"));

    QSignalSpy busy(&c.w->frame(), &FrameController::changed);
    QSignalSpy done(&c.flow(), &GenerateWrap::finished);
    // Triggered directly: the button may rightly be disabled.
    launch(c.flow().generateWrap());
    // Exactly one finish without waiting: a refused generation ends before launch returns.
    QCOMPARE(done.count(), 1);
    QCOMPARE(c.w->frame().errorLine(), message);
    QCOMPARE(c.flow().processingState(), QString(wrapstate::idle));
    QVERIFY(!c.w->frame().busy());
    QCOMPARE(c.server.requestCount(), 0);
    QVERIFY(!c.h.store->contains(key::runtimeActivity));
}

// Three ways a provider call fails: an error status whose body is quoted in the message, a 200
// whose text is blank, and an answer delayed past the limit. providerFailures takes delayMs > 0 as
// the sign of the timeout row.
void TestAgentConsole::providerFailures_data()
{
    QTest::addColumn<QByteArray>("response"); // empty: none in time
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("error");
    QTest::newRow("provider error") << QByteArray(R"({"error":{"message":"quota"}})") << 429 << 0
                                    << QStringLiteral(R"(OpenAI error (429): {"error":{"message":"quota"}})");
    QTest::newRow("blank answer") << okAnswer("  \n ") << 200 << 0 << QStringLiteral("OpenAI returned no text");
    // The answer comes after 1500 ms against the 600 ms limit that providerFailures sets for this
    // row, and the message reports that limit as 1 seconds.
    QTest::newRow("timeout, late answer ignored")
        << okAnswer(kAnswer) << 200 << 1500
        << QStringLiteral("Generate call wrap timed out after 1 seconds. Try a shorter transcript or verify the "
                          "provider/model.");
}

// Runs one failed generation and checks the visible error, the error state, an empty output and
// the transcript left in place for a retry. It also checks a diagnostic entry that names provider
// and model but holds neither the transcript marker nor the key.
void TestAgentConsole::providerFailures()
{
    QFETCH(QByteArray, response);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(QString, error);
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    // A short limit only where the limit is the point: a loaded machine can
    // take longer than that for an ordinary answer.
    c.flow().setTimeLimitMs(delayMs > 0 ? 600 : 15000);
    c.server.setResponse("/v1/responses", test::CannedResponse::json(status, response).withDelay(delayMs));
    c.typeTicket(QStringLiteral("INC0012345"));
    const QString transcript = QStringLiteral("Customer: my refund TXCANARY7731 never arrived.\nAgent: I will check.");
    c.agent->transcriptField()->setPlainText(transcript);
    // generate() returns once finished has fired, so the checks below see the settled state.
    QVERIFY(c.generate());

    QCOMPARE(c.w->frame().errorLine(), error);
    QCOMPARE(c.flow().processingState(), QString(wrapstate::error));
    QCOMPARE(c.w->headerLogo()->status(), QString(wrapstate::error));
    // Nothing from a failed call is kept as output.
    QVERIFY(c.flow().rawOutput().isEmpty());
    QVERIFY(!c.w->frame().busy());
    QVERIFY(!c.h.store->contains(key::runtimeActivity));
    QCOMPARE(c.agent->transcriptField()->toPlainText(), transcript); // kept for a retry
    const QJsonObject diag = c.lastDiagnostic();
    QCOMPARE(diag.value(QLatin1String("scope")).toString(), QStringLiteral("agent"));
    QCOMPARE(diag.value(QLatin1String("action")).toString(), QStringLiteral("generate_wrap_failed"));
    const QJsonObject details = diag.value(QLatin1String("details")).toObject();
    QCOMPARE(details.value(QLatin1String("provider")).toString(), QStringLiteral("openai"));
    QCOMPARE(details.value(QLatin1String("model")).toString(), QStringLiteral("gpt-4.1-mini"));
    // The log masks every member named after the transcript, so only its presence shows here.
    QVERIFY(details.contains(QLatin1String("transcriptLength")));
    QCOMPARE(details.value(QLatin1String("pasteCleanupUsed")).toBool(), false);
    QVERIFY(details.contains(QLatin1String("providerCleanupUsed")));
    // The whole entry is serialised so a marker at any depth would be found.
    const QString diagText = QString::fromUtf8(QJsonDocument(diag).toJson());
    QVERIFY(!diagText.contains(QStringLiteral("TXCANARY7731")));
    QVERIFY(!diagText.contains(kKey));

    // Only the timeout row reaches this block.
    if (delayMs > 0) {
        // The request was given up at the limit: the connection carrying the
        // transcript is closed, so nothing more is uploaded and the provider's
        // answer never arrives.
        QTRY_COMPARE_WITH_TIMEOUT(c.server.openConnectionCount(), 0, 3000);
        // Waiting the provider delay again gives a late answer time to arrive; responsesSent() of
        // zero shows the server never wrote one, and the output and error stay as they were.
        QTest::qWait(delayMs);
        QCOMPARE(c.server.responsesSent(), 0);
        QVERIFY(c.flow().rawOutput().isEmpty());
        QVERIFY(find<QPlainTextEdit>(*c.agent, "wrapOutputField")->toPlainText().isEmpty());
        QCOMPARE(c.w->frame().errorLine(), error);
        QVERIFY(!c.h.store->contains(key::runtimeActivity));
    }
    // The error state falls back to idle within 4 s.
    QTRY_COMPARE_WITH_TIMEOUT(c.flow().processingState(), QString(wrapstate::idle), 4000);
}

// Generates and copies a wrap from the noisy page, closes the window, then reads every file under
// the profile. None may hold a transcript marker, the answer's marker, an address from the page,
// an action item or the key, whether as UTF-8 or as UTF-16.
void TestAgentConsole::nothingOfTheCaseIsStored()
{
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)));
    c.typeTicket(QStringLiteral("ZD-77"));
    c.paste(ticketPage());
    QVERIFY(c.generate());
    QVERIFY(c.flow().laidOutWrap().contains(QStringLiteral("WRAPCANARY5512")));
    QTest::mouseClick(c.button("copyTicketFormatButton"), Qt::LeftButton);
    // Let the window write its close state, then look at every file of the
    // profile: the settings database with its journal, the vault.
    c.h.destroyWindow();
    QStringList scanned;
    // Hidden and Subdirectories make the walk include dotfiles and nested files, not only the
    // profile root.
    QDirIterator it(c.h.profile.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        scanned.append(QFileInfo(path).fileName());
        for (const QString &canary : {QStringLiteral("TXCANARY7731"), QStringLiteral("WRAPCANARY5512"),
                                      QStringLiteral("jane3@example.com"), QStringLiteral("Ship a replacement printer"),
                                      kKey}) {
            QVERIFY2(!bytes.contains(canary.toUtf8()), qPrintable(canary + QStringLiteral(" in ") + path));
            // The QString's raw UTF-16 code units, two bytes per QChar in host byte order, catch a
            // value stored as wide text.
            const QByteArray utf16(reinterpret_cast<const char *>(canary.utf16()), canary.size() * 2);
            QVERIFY2(!bytes.contains(utf16), qPrintable(canary + QStringLiteral(" (UTF-16) in ") + path));
        }
    }
    // Finding the settings database proves the walk actually covered the profile, so an empty or
    // wrong root cannot pass.
    QVERIFY2(scanned.contains(QStringLiteral("settings.sqlite3")), qPrintable(scanned.join(u' ')));
}

// Rows pair a fractional elapsed time with the milliseconds and seconds wrapDuration should
// report. 1499.5 gives 1500 ms and 2 s, so milliseconds round half up and seconds are taken from
// the rounded milliseconds; 300 ms still reports 1 s, while 10400 gives 10 and 89600 gives 90.
void TestAgentConsole::duration_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("seconds");
    QTest::newRow("10,400 ms") << 10400.2 << qint64(10400) << 10;
    QTest::newRow("300 ms counts as a second") << 300.0 << qint64(300) << 1;
    QTest::newRow("half up") << 1499.5 << qint64(1500) << 2;
    QTest::newRow("89,600 ms") << 89600.0 << qint64(89600) << 90;
}

// Checks wrapDuration on its own, with no window or services.
void TestAgentConsole::duration()
{
    QFETCH(double, elapsed);
    QFETCH(qint64, ms);
    QFETCH(int, seconds);
    const WrapDuration d = wrapDuration(elapsed);
    QCOMPARE(d.ms, ms);
    QCOMPARE(d.seconds, seconds);
}

// Two activities that each leave a runtime activity marker in the store while they run.
void TestAgentConsole::orderlyCloseEndsActivities_data()
{
    QTest::addColumn<QString>("activity");
    QTest::newRow("window closed during a generation") << QStringLiteral("generate_wrap");
    QTest::newRow("window closed during a key save") << QStringLiteral("save_api_key");
}

// Closing the window is not a crash: the next start must not run the crash
// recovery (which drops the event log, the policy library, the managed
// configuration cache ...).
void TestAgentConsole::orderlyCloseEndsActivities()
{
    // The marker is written while the activity is running, and an orderly window close has to
    // clear it before the next start.
    QFETCH(QString, activity);
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    // Written again so that reading it back after runBootGuard shows nothing was dropped.
    c.h.store->writeText(key::policyText, kPolicy);
    if (activity == QLatin1String("generate_wrap")) {
        // An 8000 ms delay keeps the generation in flight when the window is destroyed.
        c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)).withDelay(8000));
        c.typeTicket(QStringLiteral("ZD-42"));
        c.agent->transcriptField()->setPlainText(QStringLiteral("Customer: the printer prints blank labels."));
        QTest::mouseClick(c.button("generateWrapButton"), Qt::LeftButton);
        QCOMPARE(c.flow().processingState(), QString(wrapstate::processing));
    } else {
        // Appends "-rotated" to the key in the form and saves; the save is still running when the
        // marker is checked.
        QCoro::waitFor(c.w->frame().requestScreen(Screen::Admin));
        QTest::keyClicks(find<QLineEdit>(*c.w, "providerApiKey"), QStringLiteral("-rotated"));
        QTest::mouseClick(find<QPushButton>(*c.w, "saveConfigurationButton"), Qt::LeftButton);
    }
    // The marker names whichever activity is running.
    QCOMPARE(c.h.store->readJson(key::runtimeActivity).toObject().value(QLatin1String("activity")).toString(), activity);

    c.h.destroyWindow();
    // Destroying the window mid-activity clears the marker.
    QVERIFY(!c.h.store->contains(key::runtimeActivity));
    // The next start.
    const BootGuardResult next = runBootGuard(*c.h.store, QDateTime::currentMSecsSinceEpoch(), c.h.ctx.cappedLists);
    QCOMPARE(next.recoveryReason, QString());
    QCOMPARE(c.h.store->readText(key::policyText), kPolicy);
    // The key store outlives the window (as in the app, until exit); let its
    // save finish before the services go.
    if (activity == QLatin1String("save_api_key"))
        QTRY_COMPARE_WITH_TIMEOUT(c.h.ctx.keys->key(), kKey + QStringLiteral("-rotated"), 30000);
}

// The keyboard road of a wrap: Space on Generate, and while the answer is on
// its way nothing under the overlay reacts to keys; afterwards the focus is
// on "Copy ticket format".
void TestAgentConsole::keyboardRoadWhileProcessing()
{
    // Two slow answers and an active window let the test act entirely through keys while the
    // request runs.
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    // A 700 ms delay keeps the overlay up long enough for the key presses below.
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)).withDelay(700));
    // The window must be active for QApplication::focusWidget to report a focus at all.
    c.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.w));
    c.typeTicket(QStringLiteral("ZD-5150"));
    const QString transcript = QStringLiteral("Customer: my label printer prints blank labels.\nAgent: I will replace it.");
    c.agent->transcriptField()->setPlainText(transcript);
    c.agent->flushTranscript();
    const QString auditId = c.flow().auditId();
    auto *generate = c.button("generateWrapButton");
    generate->setFocus();
    QSignalSpy done(&c.flow(), &GenerateWrap::finished);
    // Space on the focused Generate button starts the run, just like a click.
    QTest::keyClick(generate, Qt::Key_Space);
    QCOMPARE(c.flow().processingState(), QString(wrapstate::processing));

    // Focus has moved to the processing overlay during the run.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QCOMPARE(focus->objectName(), QStringLiteral("processingOverlay"));
    saveScreenshot(c.w, QStringLiteral("agent-processing-overlay"));
    // Every case control, the audit id field included, is disabled while processing.
    for (const char *name : {"clearWorkspaceButton", "ticketIdField", "auditIdField", "newAuditIdButton",
                             "transcriptField", "generateWrapButton"})
        QVERIFY2(!find<QWidget>(*c.w, name)->isEnabled(), name);
    // A second Space, Tab on and Space again: nothing under the overlay moves.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(c.flow().ticketId(), QStringLiteral("ZD-5150"));
    QCOMPARE(c.flow().auditId(), auditId);
    QCOMPARE(c.agent->transcriptField()->toPlainText(), transcript);

    QVERIFY(done.wait(20000));
    QCOMPARE(c.flow().processingState(), QString(wrapstate::success));
    QVERIFY(c.flow().laidOutWrap().contains(QStringLiteral("Ticket ID: ZD-5150")));
    // Focus moves to Copy only after the finish, so the check retries.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(c.button("copyTicketFormatButton")));
    // The case controls are enabled again once the wrap is done.
    for (const char *name : {"clearWorkspaceButton", "ticketIdField", "newAuditIdButton", "transcriptField"})
        QVERIFY2(find<QWidget>(*c.w, name)->isEnabled(), name);
    saveScreenshot(c.w, QStringLiteral("agent-after-keyboard-wrap"));
    // Space on the focused Copy button puts the wrap on the clipboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(c.h.clipboard.value, c.flow().laidOutWrap());
}

// Three ways the case can change while its answer is still in flight.
void TestAgentConsole::answerForAnotherCaseIsDropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("workspace cleared") << QStringLiteral("clear");
    QTest::newRow("ticket id edited") << QStringLiteral("ticket");
    QTest::newRow("new audit id") << QStringLiteral("audit");
}

// The case fields are disabled while a wrap is generated, but the workflow
// does not rely on that: an answer whose case changed in flight never lands
// under the current case, and is not counted.
void TestAgentConsole::answerForAnotherCaseIsDropped()
{
    // Each row changes the case through the workflow itself, and the answer for the old case must
    // then be dropped.
    QFETCH(QString, change);
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    // A 400 ms delay leaves time to change the case before the answer arrives.
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)).withDelay(400));
    c.typeTicket(QStringLiteral("ZD-1"));
    c.agent->transcriptField()->setPlainText(QStringLiteral("Customer: refund please."));
    QSignalSpy done(&c.flow(), &GenerateWrap::finished);
    QTest::mouseClick(c.button("generateWrapButton"), Qt::LeftButton);
    QCOMPARE(c.flow().processingState(), QString(wrapstate::processing));
    // Changed through the workflow, since the widgets are disabled during processing.
    if (change == QLatin1String("clear"))
        c.flow().clearWorkspace();
    else if (change == QLatin1String("ticket"))
        c.flow().setTicketId(QStringLiteral("ZD-2"));
    else
        c.flow().newAuditId();
    QVERIFY(done.wait(20000));
    // The request is still sent once; only its answer is thrown away.
    QCOMPARE(c.server.requestCount(), 1);
    QVERIFY(c.flow().rawOutput().isEmpty());
    QVERIFY(c.flow().laidOutWrap().isEmpty());
    QVERIFY(find<QPlainTextEdit>(*c.agent, "wrapOutputField")->toPlainText().isEmpty());
    QCOMPARE(c.w->frame().errorLine(), QString(wrapmsg::caseChanged));
    QCOMPARE(c.flow().processingState(), QString(wrapstate::error));
    // The dropped answer does not raise the wrapsGenerated counter.
    QCOMPARE(c.h.ctx.analytics->current().value(QLatin1String("wrapsGenerated")).toInt(), 0);
    QVERIFY(!c.h.store->contains(key::runtimeActivity));
    QVERIFY(!c.w->frame().busy());
}

// "Generated:" is the time the wrap was laid out for its case; showing the
// screen again must not change a wrap the agent may already have copied.
void TestAgentConsole::generatedTimeKeptWhenShownAgain()
{
    Console c;
    // The clock is a local variable read by a lambda installed before open(), so the test moves
    // time simply by changing clock.
    QDateTime clock(QDate(2026, 5, 4), QTime(9, 30));
    c.h.ctx.now = [&clock] { return clock; };
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)));
    c.typeTicket(QStringLiteral("ZD-9"));
    c.agent->transcriptField()->setPlainText(QStringLiteral("Customer: refund please."));
    QVERIFY(c.generate());
    const QString wrap = c.flow().laidOutWrap();
    QVERIFY(wrap.contains(QStringLiteral("Generated: ")));

    // Three hours later, a round trip through another screen leaves the wrap and its field exactly
    // as they were.
    clock = clock.addSecs(3 * 3600);
    QCoro::waitFor(c.w->frame().requestScreen(Screen::Admin));
    QCoro::waitFor(c.w->frame().requestScreen(Screen::Agent));
    QCOMPARE(c.flow().laidOutWrap(), wrap);
    QCOMPARE(find<QPlainTextEdit>(*c.agent, "wrapOutputField")->toPlainText(), wrap);

    // A template changed elsewhere lays it out again, as does the case.
    c.h.store->writeText(key::outputTemplateMode, QStringLiteral("custom"));
    c.h.store->writeText(key::outputTemplateText, QStringLiteral("Case {{ticketId}} at {{generatedAt}}\n{{summary}}"));
    QCoro::waitFor(c.w->frame().requestScreen(Screen::Admin));
    QCoro::waitFor(c.w->frame().requestScreen(Screen::Agent));
    const QString custom = c.flow().laidOutWrap();
    QVERIFY2(custom.startsWith(QStringLiteral("Case ZD-9 at ")), qPrintable(custom));
    QVERIFY(custom != wrap);
    // A minute later, appending "0" to the ticket gives ZD-90, and the wrap is laid out again with
    // the new id.
    clock = clock.addSecs(60);
    QTest::keyClicks(find<QLineEdit>(*c.agent, "ticketIdField"), QStringLiteral("0"));
    QVERIFY(c.flow().laidOutWrap().startsWith(QStringLiteral("Case ZD-90 at ")));
    QVERIFY(c.flow().laidOutWrap() != custom);
}

void TestAgentConsole::analyticsStripFollowsItsFlag()
{
    // A bare harness without started services or a loopback server is enough, since only the
    // feature flag and its panel are checked.
    Harness h;
    MainWindow &w = h.window();
    // find with its default QWidget type; the snapshot is visible by default.
    auto *snapshot = find(*w.agentScreen(), "agentStatusSnapshot");
    QVERIFY(snapshot && snapshot->isVisible());

    // A managed configuration that turns the strip off applies without a restart.
    h.store->writeJson(key::managedConfigCache,
                       QJsonObject{{"features", QJsonObject{{"analyticsStrip", false}}}});
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QCoro::waitFor(w.frame().requestScreen(Screen::Agent));
    QVERIFY(!snapshot->isVisible());
    QVERIFY(!w.frame().featureFlags().analyticsStrip);

    // Whatever applies a configuration announces it, and the screen follows at once.
    h.store->writeJson(key::managedConfigCache, QJsonObject{{"features", QJsonObject{{"analyticsStrip", true}}}});
    w.frame().reloadFeatureFlags();
    QVERIFY(snapshot->isVisible());
}

// Checks the shortcuts named in the button tooltips. Ctrl+Return generates from the transcript
// without inserting a line break, and Ctrl+Shift+C copies and briefly relabels the copy button as
// Copied. A refused copy shows only the error, and Ctrl+Return does nothing while Generate is
// disabled.
void TestAgentConsole::keysAndCopiedFeedback()
{
    Console c;
    QVERIFY(c.open());
    QVERIFY(c.saveConfiguration());
    c.server.setResponse("/v1/responses", test::CannedResponse::json(200, okAnswer(kAnswer)));
    auto *generate = c.button("generateWrapButton");
    auto *copy = c.button("copyTicketFormatButton");
    // The buttons say which keys do the same.
    QVERIFY(generate->toolTip().contains(QStringLiteral("Ctrl+Return")));
    QVERIFY(copy->toolTip().contains(QStringLiteral("Ctrl+Shift+C")));

    c.typeTicket(QStringLiteral("ZD-8821"));
    auto *field = c.agent->transcriptField();
    field->setFocus();
    // Typed key by key so the text arrives as a user's typing and not as a paste.
    QTest::keyClicks(field, QStringLiteral("Customer: my label printer prints blank labels."));
    const QString typed = field->toPlainText();
    // Ctrl+Return from the transcript generates, and types no new line.
    QSignalSpy done(&c.flow(), &GenerateWrap::finished);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    // count() > 0 covers a finish emitted while the key press is being handled.
    QVERIFY(done.count() > 0 || done.wait(20000));
    QCOMPARE(c.w->frame().errorLine(), QString());
    QCOMPARE(field->toPlainText(), typed);
    QCOMPARE(c.server.requestCount(), 1);
    QVERIFY(!c.flow().laidOutWrap().isEmpty());

    // Ctrl+Shift+C copies, and the button says so for a moment.
    c.h.clipboard.value.clear();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(c.h.clipboard.value, c.flow().laidOutWrap());
    QCOMPARE(copy->text(), QStringLiteral("Copied"));
    QCOMPARE(copy->accessibleName(), QStringLiteral("Copied"));
    // The button's label and accessible name return to "Copy ticket format" within 2.5 s.
    QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("Copy ticket format"), 2500);
    QCOMPARE(copy->accessibleName(), QStringLiteral("Copy ticket format"));

    // A refused copy shows no confirmation, only the error.
    c.h.clipboard.refuse = true;
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(copy->text(), QStringLiteral("Copy ticket format"));
    QCOMPARE(c.w->frame().errorLine(), QStringLiteral("Copy failed. Try selecting and copying manually."));

    // With Generate unavailable the key does nothing either.
    c.h.clipboard.refuse = false;
    // A ticket of spaces disables Generate, and the shortcut then sends nothing, so the request
    // count stays at one.
    c.typeTicket(QStringLiteral("  "));
    QVERIFY(!generate->isEnabled());
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(c.server.requestCount(), 1);
}

// QTEST_MAIN creates the application object and runs every private slot of the class.
QTEST_MAIN(TestAgentConsole)
#include "TestAgentConsole.moc"
