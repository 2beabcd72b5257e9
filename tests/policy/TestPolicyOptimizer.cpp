// The Auto Policy Optimizer workflow without a window: the real settings
// store, event log, counters, key store, gateway and policy library on a
// fresh profile, the AI provider played by a loopback server.
#include "app/AppServices.h"
#include "common/TextGuards.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "policy/PolicyOptimizer.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/LoopbackServer.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

const QString kKey = QStringLiteral("sk-optimizer-test-4242");
// Only keyStep 2 puts this key in the vault; runAndEvent expects it in the Authorization header,
// and failures checks that no error text contains it.
const QString kPack = QStringLiteral("Refund Policy\r\n\tRefunds within 30 days need a receipt.\n\n\n\n"
                                     "Escalate disputes above $200 to a supervisor.");
// The exact instruction block that must come before the pack. prompt, runAndEvent and
// longPackIsBounded compare the whole sent prompt against kHead plus the pack, so any wording
// change in buildPolicyOptimizerPrompt has to be mirrored here.
const QString kHead = QStringLiteral(
    "You are optimizing a company policy for manager QA use inside a desktop call-center audit tool.\n"
    "Rewrite the policy into these exact sections with concise bullet points only:\n"
    "1. Hard Stop Rules\n"
    "2. Required Troubleshooting Steps\n"
    "3. Approved Alternatives\n"
    "4. Escalation Triggers\n"
    "5. Red Flag Phrases\n"
    "6. Approved Phrasing Examples\n"
    "Do not include markdown tables. Do not invent policy. Use only the provided policy text.\n"
    "\n"
    "POLICY TEXT:\n");
// A canned rewrite with no surrounding white space. Its length is also the "chars" value that
// runAndEvent expects in the run event.
const QString kOptimized = QStringLiteral("1. Hard Stop Rules\n- No refund after 30 days.\n"
                                          "4. Escalation Triggers\n- Disputes above $200.");

// Wraps text as the provider's JSON body, a compact object with a single "output_text" field. In
// these tests the optimizer takes its result from that field.
QByteArray providerAnswer(const QString &text)
{
    return QJsonDocument(QJsonObject{{"output_text", text}}).toJson(QJsonDocument::Compact);
}

// One manager desk on a fresh profile.
struct Desk
{
    // Each Desk gets its own profile, so settings, event log and analytics start empty for every
    // test.
    test::TestProfile profile;
    std::unique_ptr<SettingsStore> store;
    test::FakeClipboard clipboard;
    test::FakeFileSave files;
    test::FakePrompts prompts;
    test::LoopbackServer server;
    test::MemoryVault vault;
    AppContext ctx;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<PolicyOptimizer> optimizer;
    // Collects every showError text in order. Each run that reaches the optimizer first records an
    // empty string, which clears the error, so one message shows up as {"", message}.
    QStringList errors;
    // Records each setBusy call; {true, false} means exactly one start and one end.
    QList<bool> busy;

    // keyStep 0: the vault has not answered yet; 1: answered, no key; 2: key saved.
    bool open(const QString &pack = kPack, int keyStep = 2, bool configured = true)
    {
        // The server must be listening before baseUrl() is read as the provider base below. If it
        // is not, open gives up.
        if (!server.listen())
            return false;
        // All settings are written before AppServices is built. configSaved follows `configured`
        // so that the notConfigured refusal can be reached.
        store = std::make_unique<SettingsStore>(profile.settingsPath());
        store->writeText(key::provider, QStringLiteral("openai"));
        store->writeText(key::model, QStringLiteral("gpt-4.1-mini"));
        store->writeFlag(key::configSaved, configured);
        store->writeText(key::policyText, pack);
        store->writeText(key::userRole, QStringLiteral("manager"));
        // The spaces around the id are deliberate: runAndEvent expects the event detail to hold
        // "Acme" trimmed.
        store->writeText(key::workspaceId, QStringLiteral(" Acme "));
        ctx.store = store.get();
        ctx.clipboard = &clipboard;
        ctx.fileSave = &files;
        ctx.prompts = &prompts;
        ctx.deployment.openaiApiBase = server.baseUrl();
        if (keyStep == 2)
            vault.record = kKey.toUtf8();
        services = std::make_unique<AppServices>(ctx, &vault);
        // With keyStep 0, loadAtStartup is never called and the keys stay unloaded, like a vault
        // that has not answered. With 1 the load finishes with no record. The wait is capped at 10
        // s.
        if (keyStep > 0) {
            launch(services->keys().loadAtStartup());
            if (!QTest::qWaitFor([&] { return ctx.keys->isLoaded(); }, 10000))
                return false;
        }
        // The optimizer is built after the keys have loaded, and its hooks are set before any run,
        // so the first busy flag and error are captured.
        optimizer = std::make_unique<PolicyOptimizer>(ctx);
        PolicyOptimizerHooks hooks;
        hooks.showError = [this](const QString &t) { errors << t; };
        hooks.setBusy = [this](bool on) { busy << on; };
        optimizer->setHooks(hooks);
        return true;
    }

    bool run(int timeoutMs = 20000)
    {
        // The spy exists before optimize is launched. A refusal can emit finished before launch
        // returns, and count() > 0 catches that case without waiting out the timeout.
        QSignalSpy done(optimizer.get(), &PolicyOptimizer::finished);
        launch(optimizer->optimize());
        return done.count() > 0 || done.wait(timeoutMs);
    }

    void answer(const QString &text, int delayMs = 0, int status = 200)
    {
        // Replaces the canned reply for the provider path. It takes effect on the next request,
        // with the given HTTP status and an optional delay in ms.
        server.setResponse("/v1/responses", test::CannedResponse::json(status, providerAnswer(text)).withDelay(delayMs));
    }

    QString sentPrompt() const
    {
        // Returns the "input" string of the last request body, or an empty string when the body
        // was not JSON or held no input.
        return server.lastRequest().json().value_or(QJsonValue()).toObject().value("input").toString();
    }

    QJsonObject lastEvent(const QString &action) const
    {
        // Returns the first entry, in readEventLog order, whose action matches, or an empty object
        // when none does. The failures test relies on that empty object.
        for (const QJsonValue &v : services->eventLog().readEventLog())
            if (v.toObject().value("action").toString() == action)
                return v.toObject();
        return {};
    }
};

} // namespace

class TestPolicyOptimizer : public QObject
{
    Q_OBJECT
private slots:
    void prompt();
    void runAndEvent();
    void checks_data();
    void checks();
    void failures_data();
    void failures();
    void lateAnswerAfterTimeLimit();
    void longPackIsBounded();
    void copyUseAndClear();
};

void TestPolicyOptimizer::prompt()
{
    // The pack goes last, exactly as typed: carriage returns, tabs and blank
    // lines are not normalised away.
    QCOMPARE(buildPolicyOptimizerPrompt(kPack), kHead + kPack);
    // With an empty pack the prompt is the header alone, ending at "POLICY TEXT:\n".
    QCOMPARE(buildPolicyOptimizerPrompt(QString()), kHead);
}

void TestPolicyOptimizer::runAndEvent()
{
    Desk d;
    QVERIFY(d.open(QStringLiteral("Refunds within 30 days.\nEscalate disputes above $200.")));
    // The answer is padded with white space and delayed by 150 ms. The padding shows that the
    // stored result is trimmed, and the delay gives time to inspect the in-flight state.
    d.answer(QStringLiteral("\n  ") + kOptimized + QStringLiteral("  \n"), 150);
    QSignalSpy results(d.optimizer.get(), &PolicyOptimizer::resultChanged);
    QSignalSpy done(d.optimizer.get(), &PolicyOptimizer::finished);
    // The run is started without waiting, so the checks below happen while the reply is still
    // being held back.
    launch(d.optimizer->optimize());
    // While the call runs: busy, processing, one run at a time.
    QCOMPARE(d.busy, QList<bool>{true});
    QCOMPARE(d.optimizer->processingState(), QString(optimizerstate::processing));
    QVERIFY(d.optimizer->isRunning());
    // The request is fixed when it is sent: editing the pack meanwhile
    // changes nothing in flight.
    d.ctx.policy->setPackText(QStringLiteral("Something else entirely."));
    // run() returns true here only because the second optimize finishes at once while the first
    // request is still running.
    QVERIFY(d.run()); // a second press while running ends at once
    QVERIFY(d.optimizer->isRunning());
    QVERIFY(done.wait(20000));

    // Only the clearing empty string was shown, so the run produced no error.
    QCOMPARE(d.errors, QStringList{QString()});
    QCOMPARE(d.busy, (QList<bool>{true, false}));
    QCOMPARE(d.optimizer->optimizedText(), kOptimized);
    QVERIFY(d.optimizer->hasResult());
    // resultChanged fires once per successful run, and the edit to the pack above did not fire it.
    QCOMPARE(results.size(), 1);
    QCOMPARE(d.optimizer->processingState(), QString(optimizerstate::success));
    // Success is a passing state: it falls back to idle within the 5 s limit without any further
    // call.
    QTRY_COMPARE_WITH_TIMEOUT(d.optimizer->processingState(), QString(optimizerstate::idle), 5000);

    QCOMPARE(d.server.requestCount(), 1);
    const test::RecordedRequest req = d.server.lastRequest();
    QCOMPARE(req.header("authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    // The prompt still holds the original pack, not the text set while the request was in flight.
    QCOMPARE(d.sentPrompt(), kHead + QStringLiteral("Refunds within 30 days.\nEscalate disputes above $200."));

    const QJsonObject event = d.lastEvent(QStringLiteral("policy_optimizer_run"));
    QCOMPARE(event.value("scope").toString(), QStringLiteral("manager"));
    // "chars" counts the trimmed result: kOptimized.size(), not the padded answer.
    QCOMPARE(event.value("details").toObject(),
             (QJsonObject{{"workspaceId", "Acme"}, {"chars", double(kOptimized.size())}}));
    // Nothing is stored automatically: the pack is as the manager left it.
    QCOMPARE(d.store->readText(key::policyText), QStringLiteral("Something else entirely."));
}

void TestPolicyOptimizer::checks_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("keyStep");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("message");
    // Each row sets the pack, keyStep and configured flag, plus the message the run must show.
    QTest::newRow("empty pack") << QString() << 2 << true << QString(optimizermsg::packRequired);
    // A blank pack with no key and no configuration still reports packRequired, so the pack is
    // checked first.
    QTest::newRow("blank pack first") << QStringLiteral(" \n\t ") << 0 << false << QString(optimizermsg::packRequired);
    // Not configured wins over a key that has not loaded, so configuration is checked before the
    // key.
    QTest::newRow("not configured") << kPack << 0 << false << QString(optimizermsg::notConfigured);
    QTest::newRow("key loading") << kPack << 0 << true << QString(optimizermsg::keyNotReady);
    QTest::newRow("key missing") << kPack << 1 << true << QString(optimizermsg::keyNotReady);
}

void TestPolicyOptimizer::checks()
{
    QFETCH(QString, pack);
    QFETCH(int, keyStep);
    QFETCH(bool, configured);
    QFETCH(QString, message);
    Desk d;
    QVERIFY(d.open(pack, keyStep, configured));
    d.answer(kOptimized);
    QVERIFY(d.run());
    QCOMPARE(d.errors, (QStringList{QString(), message}));
    // Every refusal happens before any request or busy flag, and leaves the optimizer idle with no
    // result.
    QCOMPARE(d.server.requestCount(), 0);
    QVERIFY(d.busy.isEmpty());
    QCOMPARE(d.optimizer->processingState(), QString(optimizerstate::idle));
    QVERIFY(!d.optimizer->hasResult());
}

void TestPolicyOptimizer::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("errorStart");
    // Only white space is no rewrite: the result stays empty and the manager
    // is told, instead of a silent "success" with nothing to show.
    QTest::newRow("white space") << 200 << QStringLiteral(" \n\t \n") << QStringLiteral("OpenAI returned no text");
    QTest::newRow("refused key") << 401 << QStringLiteral("bad key") << QStringLiteral("OpenAI");
    QTest::newRow("server error") << 500 << QStringLiteral("boom") << QStringLiteral("OpenAI");
}

void TestPolicyOptimizer::failures()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, errorStart);
    Desk d;
    QVERIFY(d.open());
    // A result from an earlier run stays when a later run fails.
    d.answer(kOptimized);
    QVERIFY(d.run());
    QCOMPARE(d.optimizer->optimizedText(), kOptimized);
    d.errors.clear();
    d.busy.clear();

    d.answer(answer, 0, status);
    QVERIFY(d.run());
    QCOMPARE(d.errors.size(), 2);
    QVERIFY2(d.errors.at(1).startsWith(errorStart), qPrintable(d.errors.at(1)));
    // The error text must not echo the API key, whatever the provider returned.
    QVERIFY(!d.errors.at(1).contains(kKey));
    QCOMPARE(d.busy, (QList<bool>{true, false}));
    QCOMPARE(d.optimizer->processingState(), QString(optimizerstate::error));
    QCOMPARE(d.optimizer->optimizedText(), kOptimized);
    QVERIFY(!d.optimizer->isRunning());

    // A first run that fails leaves no result at all.
    Desk fresh;
    QVERIFY(fresh.open());
    fresh.answer(answer, 0, status);
    QVERIFY(fresh.run());
    QVERIFY(!fresh.optimizer->hasResult());
    // A failed first run writes no policy_optimizer_run event; lastEvent returns an empty object.
    QVERIFY(fresh.lastEvent(QStringLiteral("policy_optimizer_run")).isEmpty());
}

void TestPolicyOptimizer::lateAnswerAfterTimeLimit()
{
    Desk d;
    QVERIFY(d.open());
    // A limit of 300 ms against a 1500 ms reply delay forces the time-out path.
    d.optimizer->setTimeLimitMs(300);
    d.answer(kOptimized, 1500);
    QVERIFY(d.run());
    QCOMPARE(d.errors.size(), 2);
    QVERIFY2(d.errors.at(1).contains(QStringLiteral("timed out")), qPrintable(d.errors.at(1)));
    QCOMPARE(d.busy, (QList<bool>{true, false}));
    // The request was given up; the late answer changes nothing.
    QTest::qWait(1800);
    QVERIFY(!d.optimizer->hasResult());
    QCOMPARE(d.optimizer->processingState() == QString(optimizerstate::success), false);
}

void TestPolicyOptimizer::longPackIsBounded()
{
    QString pack;
    // The pack grows past 40000 chars and ends with a marker, so the test can show which part of
    // an over-long prompt survives.
    while (pack.size() < 40000)
        pack += QStringLiteral("Refunds within 30 days need a receipt and a manager note. ");
    pack += QStringLiteral("FINAL-CLAUSE");
    Desk d;
    QVERIFY(d.open(pack));
    // A very long answer is bounded before it is shown.
    QString longAnswer;
    // The answer passes 60000 chars, so the result must be cut to at most 15000.
    while (longAnswer.size() < 60000)
        longAnswer += QStringLiteral("- Keep refunds within 30 days.\n");
    d.answer(longAnswer);
    QVERIFY(d.run());
    const QString sent = d.sentPrompt();
    // The sent prompt must equal what truncatePrompt makes of header plus pack: under 27000 chars,
    // with the header start and the final clause both kept.
    QCOMPARE(sent, truncatePrompt(kHead + pack));
    QVERIFY(sent.size() < 27000);
    QVERIFY(sent.startsWith(kHead.left(60)));
    QVERIFY(sent.endsWith(QStringLiteral("FINAL-CLAUSE")));
    QVERIFY(d.optimizer->hasResult());
    QVERIFY(d.optimizer->optimizedText().size() <= 15000);
}

void TestPolicyOptimizer::copyUseAndClear()
{
    Desk d;
    QVERIFY(d.open());
    // Nothing to copy or use before a run.
    QVERIFY(!d.optimizer->copyOptimized());
    QVERIFY(!d.optimizer->useAsActivePolicy());
    QVERIFY(d.clipboard.writes.isEmpty());

    d.answer(kOptimized);
    QVERIFY(d.run());
    d.errors.clear();

    // Copy: the clipboard holds the text and the copy is counted.
    QVERIFY(d.optimizer->copyOptimized());
    QCOMPARE(d.clipboard.writes.last(), kOptimized);
    // A successful copy raises the "copies" counter in the analytics setting to 1.
    QCOMPARE(d.store->readJson(key::analytics).toObject().value("copies").toInt(), 1);
    // When the clipboard refuses, copy returns false, shows copyFailed and leaves the counter at
    // 1.
    d.clipboard.refuse = true;
    QVERIFY(!d.optimizer->copyOptimized());
    QCOMPARE(d.errors.last(), QString(optimizermsg::copyFailed));
    QCOMPARE(d.store->readJson(key::analytics).toObject().value("copies").toInt(), 1);

    // Use: the whole pack is replaced, import separators and all, and the
    // pack's source becomes "manual"; it is stored at once.
    PolicyLibrary *policy = d.ctx.policy;
    // Appending a file switches the source to "file_stack" and inserts a separator line naming the
    // file, so the replacement below has something to remove.
    QVERIFY(policy->appendToPolicyPack(QStringLiteral("Warranty returns need a receipt."), QStringLiteral("kb.txt")));
    QCOMPARE(policy->sourceMode(), QStringLiteral("file_stack"));
    QVERIFY(policy->packText().contains(QStringLiteral("--- kb.txt \u2022 ")));
    QVERIFY(d.optimizer->useAsActivePolicy());
    QCOMPARE(policy->packText(), kOptimized);
    QCOMPARE(policy->sourceMode(), QStringLiteral("manual"));
    QCOMPARE(d.store->readText(key::policyText), kOptimized);

    // Clear: the optimized text goes, the pack stays.
    QSignalSpy results(d.optimizer.get(), &PolicyOptimizer::resultChanged);
    // Clearing emits resultChanged once, and the stored pack is left as it was.
    d.optimizer->clearOptimized();
    QVERIFY(!d.optimizer->hasResult());
    QCOMPARE(results.size(), 1);
    QCOMPARE(d.store->readText(key::policyText), kOptimized);
    QVERIFY(!d.optimizer->copyOptimized());
}

QTEST_GUILESS_MAIN(TestPolicyOptimizer)
#include "TestPolicyOptimizer.moc"
