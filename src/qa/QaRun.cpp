/*
 * Runs the manager's QA audit and keeps its review state. QaRun holds the typed ticket id, audit
 * id, transcript and notes, and derives paste cleanup, compression, the policy context and the
 * enterprise signals lazily behind three dirty flags that the setters raise. runQaAudit checks its
 * preconditions, takes a snapshot of the inputs, awaits the gateway under a time limit, then
 * parses and merges the answer. A successful audit is recorded in the event log and analytics, and
 * a failure is shown and logged. The free functions build the policy text, the recorded details,
 * run counts, the version text, the plain-text report and its file name. Copy, export and clearing
 * use the same hooks, which override identity, the clock, confirmations and the screen side
 * effects.
 */
#include "qa/QaRun.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "common/TextGuards.h"
#include "counters/AnalyticsCounters.h"
#include "counters/PeriodKeys.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "qa/QaHistory.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "workspace/Identity.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>

#include <cmath>

namespace qy {
namespace {

// Counts the entries resultList yields for a field of the merged result.
int listSize(const QJsonObject &result, const char *field)
{
    return int(resultList(result, QLatin1String(field)).size());
}

// The confidence as the audit record keeps it: "" for a missing or empty one.
QJsonValue recordedConfidence(const QJsonValue &v)
{
    // Treats undefined, null, false, 0, NaN and "" as empty. A confidence of 0 is recorded as "",
    // while 0.8 or "high" are kept as they are.
    const bool empty = v.isUndefined() || v.isNull() || (v.isBool() && !v.toBool())
        || (v.isDouble() && (v.toDouble() == 0 || std::isnan(v.toDouble())))
        || (v.isString() && v.toString().isEmpty());
    return empty ? QJsonValue(QString()) : v;
}

QString fileNamePart(const QString &id)
{
    QString out = id;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'/' || u == u'\\' || u == u'<' || u == u'>'
            || u == u':' || u == u'"' || u == u'|' || u == u'?' || u == u'*')
            c = QLatin1Char('_');
    }
    // A leading dot also becomes '_', so ".env" gives "_env".
    if (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    return out;
}

bool routingSwitchOn(const SettingsStore &store)
{
    const auto stored = store.value(key::policyRoutingEnabled);
    // Routing is on unless the stored value is exactly "0"; a missing key, "false" or "no" all
    // leave it on.
    return !stored || *stored != QLatin1String("0");
}

} // namespace

// ---- the QA policy context ---------------------------------------------------------

QString basicQaPolicyContext(const QString &policyPack, const Rubric &rubric, const RedFlagRules &redFlags)
{
    // Sections are added only when their text is non-empty after normalizing. The two instruction
    // sections are always present, so with no policy, rubric or rules the context is just those
    // two joined by the separator.
    QStringList sections;
    const QString pack = normalizePolicyText(policyPack);
    if (!pack.isEmpty())
        sections << QStringLiteral("COMPANY POLICY / GUIDELINES:\n") + pack;
    const QString rubricLines = rubricText(rubric);
    if (!rubricLines.isEmpty())
        sections << QStringLiteral("QA RUBRIC:\n") + rubricLines;
    const QString ruleLines = redFlagText(redFlags);
    if (!ruleLines.isEmpty())
        sections << QStringLiteral("RED FLAG RULES:\n") + ruleLines;
    sections << QStringLiteral("AUDITOR INSTRUCTIONS:\nScore the agent note against the rubric, identify triggered red "
                               "flags, list missing steps, and produce strict coaching notes.");
    sections << QStringLiteral(
        "ANTI-HALLUCINATION INSTRUCTIONS:\nUse only transcript evidence, agent notes, matched policy cards, and "
        "visible policy text. If long transcript compression was applied, treat retained lines as source evidence "
        "and do not infer facts from omitted lines. If evidence is missing, say it is missing.");
    return sections.join(QStringLiteral("\n\n---\n\n"));
}

// ---- pure pieces -------------------------------------------------------------------------

QString qaPromptTranscript(const PasteCleanupResult &cleanup, const CompressionResult &compression,
                           const QString &rawTranscript)
{
    const QString text = truncatePrompt(transcriptTextToSend(rawTranscript, cleanup.text, compression));
    // Without cleanup the text goes as it is. With cleanup a header comes first, e.g. 120 original
    // and 80 retained lines give "Original lines: 120. Retained lines: 80."
    if (!cleanup.used)
        return text;
    return QStringLiteral("COPY-PASTE CLEANUP MODE:\n"
                          "A full-page paste was detected. Obvious platform UI clutter was removed before QA while "
                          "preserving conversation, chat, email, ticket, troubleshooting, policy, and follow-up "
                          "evidence. Do not infer from removed UI text.\n")
        + QStringLiteral("Original lines: %1. Retained lines: %2.\n\n---\n")
              .arg(QString::number(cleanup.originalLineCount), QString::number(cleanup.cleanedLineCount))
        + text;
}

QaIdentity readQaIdentity(const SettingsStore &store)
{
    // Team and workspace fall back to "default" when unset; the role is normalized before use.
    QaIdentity id;
    id.role = normalizeRole(store.readText(key::userRole));
    id.managerId = store.readText(key::managerId);
    id.teamId = store.readText(key::teamId, QStringLiteral("default"));
    id.userId = store.readText(key::generatedUserId);
    id.deviceName = deviceNameOr(store.readText(key::deviceName), QString());
    id.workspaceId = store.readText(key::workspaceId, QStringLiteral("default"));
    return id;
}

QJsonObject qaRunDetails(const QaRunFacts &f)
{
    const QJsonObject &r = f.result;
    const QJsonObject timeline = r.value(QLatin1String("enterprise_escalation_timeline")).toObject();
    QJsonArray matched;
    // At most the first 10 matched titles are recorded; the full number is in matchedPolicyCount.
    for (const QString &title : f.policy.matchedPolicies.mid(0, 10))
        matched.append(title);
    const int fieldChars = f.transcriptFieldChars;
    // An empty cleanup text falls back to the transcript field's own length.
    const int originalChars = f.cleanup.originalText.isEmpty() ? fieldChars : int(f.cleanup.originalText.size());
    const int cleanedChars = f.cleanup.text.isEmpty() ? fieldChars : int(f.cleanup.text.size());
    // Takes the compressed size when compression produced one, else the cleaned size, else the
    // field size. Field 5000, cleaned 4200 and compressed 0 record 4200.
    const int sentChars = f.compression.compressedChars > 0 ? f.compression.compressedChars
        : cleanedChars > 0                                  ? cleanedChars
                                                            : fieldChars;
    QJsonObject d;
    d.insert(QStringLiteral("ticketId"), f.ticketId);
    d.insert(QStringLiteral("auditId"), f.auditId);
    d.insert(QStringLiteral("qaScore"), clampScore(r.value(QLatin1String("qa_score"))));
    d.insert(QStringLiteral("grade"), r.value(QLatin1String("grade")).toString());
    d.insert(QStringLiteral("gradeDescription"), r.value(QLatin1String("grade_description")).toString());
    d.insert(QStringLiteral("confidence"), recordedConfidence(r.value(QLatin1String("confidence"))));
    d.insert(QStringLiteral("riskCount"), listSize(r, "risk_flags"));
    d.insert(QStringLiteral("complianceCount"), listSize(r, "compliance_flags"));
    d.insert(QStringLiteral("missingCount"), listSize(r, "missing_steps"));
    d.insert(QStringLiteral("configVersion"), f.configVersion);
    d.insert(QStringLiteral("policyRoutingEnabled"), f.policy.routingEnabled);
    d.insert(QStringLiteral("matchedPolicyCount"), f.policy.matchedPolicyCount);
    d.insert(QStringLiteral("matchedPolicies"), matched);
    d.insert(QStringLiteral("policyConflictCount"), f.policy.conflictCount);
    d.insert(QStringLiteral("longTranscriptCompressed"), f.compression.used);
    d.insert(QStringLiteral("pasteCleanupApplied"), f.cleanup.used);
    d.insert(QStringLiteral("pasteCleanupRemovedLines"), f.cleanup.removedLineCount);
    d.insert(QStringLiteral("transcriptOriginalChars"), originalChars);
    d.insert(QStringLiteral("transcriptCleanedChars"), cleanedChars);
    d.insert(QStringLiteral("transcriptSentChars"), sentChars);
    d.insert(QStringLiteral("escalationDelay"), timeline.value(QLatin1String("escalationDelay")).toString());
    d.insert(QStringLiteral("escalationSeverity"), timeline.value(QLatin1String("severity")).toString());
    d.insert(QStringLiteral("timestampEvidenceCount"),
             int(timeline.value(QLatin1String("timestampEvidence")).toArray().size()));
    // The same role value is written under three keys.
    d.insert(QStringLiteral("role"), f.identity.role);
    d.insert(QStringLiteral("seatRole"), f.identity.role);
    d.insert(QStringLiteral("userRole"), f.identity.role);
    d.insert(QStringLiteral("managerId"), f.identity.managerId);
    d.insert(QStringLiteral("teamId"), f.identity.teamId);
    d.insert(QStringLiteral("seatUserId"), f.identity.userId);
    d.insert(QStringLiteral("deviceName"), f.identity.deviceName);
    return d;
}

QaRunCounts countQaRuns(const QJsonArray &list)
{
    QaRunCounts c;
    double sum = 0;
    for (const QJsonValue &v : list) {
        if (!isQaRun(v))
            continue;
        ++c.runs;
        sum += readQaScore(v.toObject().value(QLatin1String("details")).toObject().value(QLatin1String("qaScore")));
    }
    // Averages the scores of the qa_run entries to one decimal. Scores 80, 85 and 90.5 give 255.5
    // / 3 = 85.1667, ×10 = 851.67, rounded to 852, so 85.2. With no runs the average is 0.
    c.average = c.runs ? jsRound(sum / c.runs * 10) / 10 : 0;
    return c;
}

QString configVersionText(const QJsonValue &version)
{
    QString text;
    // Numbers use jsNumberText, strings are trimmed and booleans become text. Null, arrays and
    // objects give an empty text, which turns into "1.0".
    if (version.isDouble())
        text = jsNumberText(version.toDouble());
    else if (version.isString())
        text = jsTrim(version.toString());
    else if (version.isBool())
        text = version.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (text.isEmpty())
        return QStringLiteral("1.0");
    // Digits, optionally a point and digits, naming a whole number: one decimal.
    qsizetype i = 0;
    // Only ASCII digits count; QChar::isDigit alone would also accept digits from other scripts.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
        ++i;
    bool numeric = i > 0;
    if (numeric && i < text.size()) {
        // A point must be followed by at least one digit, so "2." is returned unchanged.
        numeric = text[i] == u'.' && i + 1 < text.size();
        for (qsizetype k = i + 1; numeric && k < text.size(); ++k)
            numeric = text[k] >= u'0' && text[k] <= u'9';
    }
    if (numeric) {
        const double n = toJsNumber(QStringView(text));
        // A whole number gets ".0": "2" and "2.00" give "2.0", while "2.5", "v2" and a digit
        // string too long to be finite are returned as typed.
        if (std::isfinite(n) && n == std::floor(n))
            return jsNumberText(n) + QStringLiteral(".0");
    }
    return text;
}

QString qaReportText(const QString &ticketId, const QString &auditId, const QString &generatedAt,
                     const QString &configVersion, const QJsonObject &result)
{
    const QString ticket = jsTrim(ticketId);
    const QString audit = jsTrim(auditId);
    QStringList lines;
    // The ids are trimmed, and an empty one prints as "(missing)".
    lines << QStringLiteral("Ticket ID: ") + (ticket.isEmpty() ? QStringLiteral("(missing)") : ticket)
          << QStringLiteral("Audit ID: ") + (audit.isEmpty() ? QStringLiteral("(missing)") : audit)
          << QStringLiteral("Generated: ") + generatedAt << QStringLiteral("Config Version: ") + configVersion;
    lines << QString()
          << QStringLiteral("QA Score: %1 / 100 (%2 - %3)")
                 .arg(resultEntryText(result.value(QLatin1String("qa_score"))),
                      resultEntryText(result.value(QLatin1String("grade"))),
                      resultEntryText(result.value(QLatin1String("grade_description"))));
    const QJsonArray findings = result.value(QLatin1String("enterprise_escalation_timeline"))
                                    .toObject()
                                    .value(QLatin1String("findings"))
                                    .toArray();
    // The sections keep a fixed order, and an empty section prints "None" under its heading.
    const std::pair<const char *, QJsonArray> sections[] = {
        {"Enterprise Escalation Timeline:", findings},
        {"Missing Steps:", resultList(result, QLatin1String("missing_steps"))},
        {"Compliance Flags:", resultList(result, QLatin1String("compliance_flags"))},
        {"Risk Flags:", resultList(result, QLatin1String("risk_flags"))},
        {"Coaching Notes:", resultList(result, QLatin1String("coaching_notes"))},
    };
    for (const auto &[heading, entries] : sections) {
        lines << QString() << QString::fromLatin1(heading);
        if (entries.isEmpty())
            lines << QStringLiteral("None");
        for (const QJsonValue &e : entries)
            lines << QStringLiteral("- ") + resultEntryText(e);
    }
    return lines.join(QLatin1Char('\n'));
}

QString qaExportFileName(const QString &ticketId, const QString &auditId)
{
    const QString ticket = jsTrim(ticketId);
    const QString audit = jsTrim(auditId);
    // Empty ids become "ticket" and "audit" after trimming, so " T-1 " with an empty audit id
    // gives a name ending in "_T-1_audit.txt".
    return QStringLiteral("Quillary_QA_") + fileNamePart(ticket.isEmpty() ? QStringLiteral("ticket") : ticket)
        + QLatin1Char('_') + fileNamePart(audit.isEmpty() ? QStringLiteral("audit") : audit)
        + QStringLiteral(".txt");
}

// ---- the workflow ------------------------------------------------------------------------

QaRun::QaRun(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_rules(*ctx.store)
{
    // After a success or an error, this single-shot timer returns the state to idle.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(qatiming::returnToIdleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        m_state = qastate::idle;
        emit processingStateChanged(m_state);
    });
    // The rubric and rules are part of the policy context.
    connect(&m_rules, &QaRubricStore::rubricChanged, this, [this] {
        m_policyDirty = true;
        emit derivedChanged();
    });
    connect(&m_rules, &QaRubricStore::redFlagRulesChanged, this, [this] {
        m_policyDirty = true;
        emit derivedChanged();
    });
    // The report's "Generated" time starts at construction and moves with each change that affects
    // the report.
    m_reportStamp = now();
}

QaRun::~QaRun() = default;

void QaRun::setHooks(QaRunHooks hooks)
{
    m_hooks = std::move(hooks);
    // A new hook set may bring its own policyContext builder, so the cached context is dropped.
    m_policyDirty = true;
}

// The injectable clock lets the stamps, month keys and activity times follow a supplied time.
QDateTime QaRun::now() const { return m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime(); }

QString QaRun::provider() const { return activeProvider(m_ctx); }

QString QaRun::model() const { return activeModel(m_ctx); }

QString QaRun::baseUrl() const { return activeBaseUrl(m_ctx); }

void QaRun::showError(const QString &text)
{
    if (m_hooks.showError)
        m_hooks.showError(text);
}

void QaRun::setBusy(bool on)
{
    if (m_hooks.setBusy)
        m_hooks.setBusy(on);
}

void QaRun::setLastDuration(std::optional<qint64> ms)
{
    if (m_hooks.setLastDuration)
        m_hooks.setLastDuration(ms);
}

void QaRun::setState(const QString &state)
{
    // Any state change cancels a pending return to idle. Only success and error restart it, so a
    // new run can't be flipped to idle by the previous run's timer.
    m_idleTimer.stop();
    m_state = state;
    if (state == qastate::success || state == qastate::error)
        m_idleTimer.start();
    emit processingStateChanged(m_state);
}

QaIdentity QaRun::identity() const { return m_hooks.identity ? m_hooks.identity() : readQaIdentity(*m_ctx.store); }

QJsonValue QaRun::configVersionValue() const
{
    // The hook wins. Otherwise the cached system.version is used when it is a non-empty string or
    // a number, and the fallback 1 prints as "1.0" through configVersionText.
    if (m_hooks.configVersion)
        return m_hooks.configVersion();
    const QJsonValue v = m_ctx.store->readJson(key::managedConfigCache)
                             .toObject()
                             .value(QLatin1String("system"))
                             .toObject()
                             .value(QLatin1String("version"));
    if ((v.isString() && !v.toString().isEmpty()) || v.isDouble())
        return v;
    return 1; // the default document's version
}

void QaRun::logEvent(const QString &action, const QJsonObject &details)
{
    // Without an event sink or diagnostics recorder these calls do nothing.
    if (m_ctx.events)
        m_ctx.events->logEvent(QStringLiteral("manager"), action, details);
}

void QaRun::diagnostic(const QString &action, const QJsonObject &details)
{
    if (m_ctx.diagnostics)
        m_ctx.diagnostics->recordDiagnostic(QStringLiteral("manager"), action, details);
}

// --- inputs

void QaRun::touchReport()
{
    // The stamp is reset on every report-affecting change, so the report's "Generated" line shows
    // the time of the last such change.
    m_reportStamp = now();
    emit reportChanged();
}

void QaRun::setTicketId(const QString &text)
{
    if (text == m_ticketId)
        return;
    m_ticketId = text;
    emit ticketIdChanged(m_ticketId);
    // Without a result there is no report, so only the field changes.
    if (m_result)
        touchReport();
}

void QaRun::setAuditId(const QString &text)
{
    if (text == m_auditId)
        return;
    m_auditId = text;
    emit auditIdChanged(m_auditId);
    if (m_result)
        touchReport();
}

void QaRun::invalidateInputs(bool transcriptChanged)
{
    // Cleanup and compression depend only on the transcript and settings, while the policy context
    // and signals also depend on the notes.
    if (transcriptChanged)
        m_derivedDirty = true;
    m_policyDirty = true;
    m_signalsDirty = true;
    emit derivedChanged();
}

void QaRun::setTranscript(const QString &text)
{
    // Cheap when nothing changed: sizes are compared first and the field
    // hands over shared data.
    if (text.size() == m_transcript.size() && text == m_transcript)
        return;
    m_transcript = text;
    emit transcriptChanged();
    // The transcript feeds cleanup, compression, policy matching and the integrity signals, so all
    // three caches are marked dirty.
    invalidateInputs(true);
}

void QaRun::setNotes(const QString &text)
{
    if (text.size() == m_notes.size() && text == m_notes)
        return;
    m_notes = text;
    emit notesChanged();
    invalidateInputs(false);
}

void QaRun::setPasteNote(const QString &text)
{
    if (text == m_pasteNote)
        return;
    m_pasteNote = text;
    emit pasteNoteChanged(m_pasteNote);
}

// Compression options and policy settings come from the store, so a settings change marks
// everything dirty as if the transcript had changed.
void QaRun::settingsChanged() { invalidateInputs(true); }

void QaRun::configVersionChanged()
{
    // The version appears in the report, so only the stamp and the report signal are needed.
    if (m_result)
        touchReport();
}

// --- derived values

void QaRun::ensureDerived()
{
    if (!m_derivedDirty)
        return;
    m_cleanup = preparePaste(m_transcript);
    const CompressionOptions options = loadCompressionOptions(*m_ctx.store);
    // Compresses the cleaned text, or the raw transcript when cleanup produced no text.
    m_compression = compressTranscript(m_cleanup.text.isEmpty() ? m_transcript : m_cleanup.text, options);
    m_derivedDirty = false;
}

const PasteCleanupResult &QaRun::cleanup()
{
    ensureDerived();
    return m_cleanup;
}

const CompressionResult &QaRun::compression()
{
    ensureDerived();
    return m_compression;
}

const QaPolicyContext &QaRun::policyContext()
{
    // Stays cached until an input, the rules, the settings or the hooks change.
    if (!m_policyDirty)
        return m_policy;
    ensureDerived();
    QaPolicyInput input;
    input.transcript = m_cleanup.text.isEmpty() ? m_transcript : m_cleanup.text;
    input.notes = m_notes;
    input.policyPack = m_ctx.store->readText(key::policyText);
    input.rubric = m_rules.rubric();
    input.redFlags = m_rules.redFlagRules();
    // A policyContext hook replaces the basic builder entirely, including the routing flag.
    if (m_hooks.policyContext) {
        m_policy = m_hooks.policyContext(input);
    } else {
        m_policy = QaPolicyContext{};
        m_policy.text = basicQaPolicyContext(input.policyPack, input.rubric, input.redFlags);
        m_policy.routingEnabled = routingSwitchOn(*m_ctx.store);
    }
    m_policyDirty = false;
    return m_policy;
}

const EnterpriseSignals &QaRun::enterpriseSignals()
{
    // The signals depend on the result as well as the texts, which is why setResult marks them
    // dirty.
    if (!m_signalsDirty)
        return m_signals;
    EnterpriseSignals s;
    s.integrity = checkTruthIntegrity(m_transcript, m_notes);
    s.wrap = complianceAwareWrap(m_notes, m_transcript, m_ctx.store->readText(key::policyText), m_result);
    s.confidence = outputConfidence(m_result, s.integrity);
    s.complianceAwareWrapText = complianceAwareWrapText(s.wrap);
    s.truthIntegrityText = truthIntegrityText(s.integrity);
    m_signals = std::move(s);
    m_signalsDirty = false;
    return m_signals;
}

// --- outputs

void QaRun::setResult(std::optional<QJsonObject> result)
{
    // Clearing when nothing is shown is a no-op. Any other call, even one with an equal result,
    // emits and touches the report.
    if (!result && !m_result)
        return;
    m_result = std::move(result);
    m_signalsDirty = true;
    emit resultChanged();
    emit derivedChanged();
    touchReport();
}

void QaRun::setRawJson(const QString &raw)
{
    if (raw == m_rawJson)
        return;
    m_rawJson = raw;
    emit rawJsonChanged(m_rawJson);
}

QString QaRun::reportText() const
{
    if (!m_result)
        return QString();
    // The report takes the stamp's local time and the version text at the moment it is read, not
    // at the moment of the run.
    return qaReportText(m_ticketId, m_auditId, localDateTimeText(m_reportStamp),
                        configVersionText(configVersionValue()), *m_result);
}

// --- actions

QCoro::Task<> QaRun::runQaAudit()
{
    // Used after each suspension to tell whether this object was destroyed while the coroutine
    // waited.
    QPointer<QaRun> self(this);
    if (m_running) {
        // One AI call at a time; the screen disables the button meanwhile.
        emit finished();
        co_return;
    }
    // Clears any previous error before the checks run.
    showError(QString());
    if (jsTrim(m_ticketId).isEmpty()) {
        showError(qamsg::ticketRequired);
        emit finished();
        co_return;
    }
    // The ticket check comes before this, so a missing ticket keeps the previous result shown,
    // while every later refusal has already cleared it.
    setRawJson(QString());
    setResult(std::nullopt);

    QString refusal;
    SettingsStore *store = m_ctx.store;
    // The first failing check wins. With no saved configuration and no key, the message is
    // notConfigured.
    if (!store->readFlag(key::configSaved))
        refusal = qamsg::notConfigured;
    else if (!m_ctx.keys || !m_ctx.keys->isLoaded())
        refusal = qamsg::keyLoading;
    else if (jsTrim(m_ctx.keys->key()).isEmpty())
        refusal = qamsg::keyMissing;
    else if (isBlank(m_transcript))
        refusal = qamsg::transcriptRequired;
    else if (isBlank(m_notes))
        refusal = qamsg::notesRequired;
    if (!refusal.isEmpty()) {
        showError(refusal);
        emit finished();
        co_return;
    }

    // Everything the run needs is taken now: the inputs stay editable while
    // the call runs, and later edits don't change the audit in flight.
    const QString providerId = provider();
    const QString modelName = model();
    const QString apiKey = jsTrim(m_ctx.keys->key());
    const QString url = jsTrim(baseUrl());
    const QString ticketTyped = m_ticketId;
    const QString auditTyped = m_auditId;
    const QString transcript = m_transcript;
    const QString notes = m_notes;
    m_derivedDirty = true; // the compression settings may have changed since the last edit
    m_policyDirty = true;  // and so may the Policy Pack, routing or the library
    // Reading the context also runs ensureDerived, so the cleanup and compression copied next are
    // current.
    const QaPolicyContext policy = policyContext();
    const PasteCleanupResult cleanupResult = m_cleanup;
    const CompressionResult compressionResult = m_compression;
    const RedFlagRules rules = m_rules.redFlagRules();
    // clearReview increments the generation, so a mismatch after the call means the review was
    // cleared while it ran.
    const quint64 generation = m_reviewGeneration;

    m_running = true;
    emit runningChanged(true);
    // The activity record carries the provider, model, ticket and transcript length, not the
    // transcript text.
    beginActivity(*store, qaRunActivity,
                  QJsonObject{{QStringLiteral("provider"), providerId},
                              {QStringLiteral("model"), modelName},
                              {QStringLiteral("ticketId"), jsTrim(ticketTyped)},
                              {QStringLiteral("transcriptLength"), double(transcript.size())}},
                  now().toMSecsSinceEpoch());
    setBusy(true);
    setState(qastate::processing);
    QElapsedTimer clock;
    clock.start();

    std::optional<QJsonObject> result;
    bool dropped = false;
    std::exception_ptr failure;
    try {
        // With no gateway the run fails with an empty message, which becomes qamsg::failed below.
        if (!m_ctx.gateway)
            throw GatewayError(QString());
        const QString prompt =
            buildQaPrompt(qaPromptTranscript(cleanupResult, compressionResult, transcript), notes, policy.text);
        // At the limit the request is aborted, so the transcript stops
        // uploading and a late answer can't arrive.
        GenerationRequest request{providerId, apiKey, modelName, url, prompt};
        ProviderGateway *gateway = m_ctx.gateway;
        auto limited = withTimeout<QString>(
            [gateway, request](AbortSignal abort) { return gateway->generateText(request, std::move(abort)); },
            m_limitMs, aiTimedOutMessage(QString(qaRunLabel), m_limitMs));
        // The coroutine suspends here. The user may edit, clear or close the screen meanwhile.
        const QString answer = co_await limited;
        // If this object is gone, only the activity is closed and no member is touched.
        if (!self) {
            endActivity(*store, qaRunActivity);
            co_return;
        }
        // Rounds to whole milliseconds: 2,499,600,000 ns is 2499.6 ms and is recorded as 2500.
        setLastDuration(qint64(jsRound(double(clock.nsecsElapsed()) / 1e6)));
        if (generation != m_reviewGeneration) {
            dropped = true;
        } else {
            const auto parsed = parseQaJson(answer);
            // An answer that doesn't parse follows the same failure path as a gateway error.
            if (!parsed)
                throw GatewayError(QString(qamsg::invalidJson));
            // Merges using the notes, the rules and the transcript captured at the start, so edits
            // made during the call don't affect the result.
            result = mergeQaResult(*parsed, notes, rules, timelineJson(escalationTimeline(transcript)));
        }
    } catch (...) {
        // Every exception is captured, including the GatewayErrors thrown above, and turned into a
        // message below.
        failure = std::current_exception();
    }
    // Also covers a failure that arrived after this object was destroyed, since the earlier check
    // only runs when the call succeeded.
    if (!self) {
        endActivity(*store, qaRunActivity);
        co_return;
    }

    if (dropped) {
        // The review was cleared while the call ran: nothing of it is shown
        // or recorded.
        setState(qastate::idle);
    } else if (result) {
        setState(qastate::success);
        setResult(result);
        setRawJson(qaResultJson(*result));
        QaRunFacts facts;
        facts.ticketId = ticketTyped;
        facts.auditId = auditTyped;
        facts.result = *result;
        // The version is read now, after the call, not at the start of the run.
        facts.configVersion = configVersionValue();
        facts.policy = policy;
        facts.cleanup = cleanupResult;
        facts.compression = compressionResult;
        facts.transcriptFieldChars = int(transcript.size());
        facts.identity = identity();
        // The returned list already includes this audit and is what the counters are computed
        // from.
        const QJsonArray list = recordQaRun(qaRunDetails(facts));
        // The audit is shown and recorded; a counter that can't be stored
        // must not turn it into a failure.
        try {
            if (m_ctx.analytics) {
                const QaRunCounts counts = countQaRuns(list);
                m_ctx.analytics->recordQaRun(counts.runs, counts.average,
                                             clampScore(result->value(QLatin1String("qa_score"))));
                emit countersChanged();
            }
        } catch (...) {
            diagnostic(QStringLiteral("analytics_update_failed"),
                       QJsonObject{{QStringLiteral("message"), failureMessage(std::current_exception())}});
        }
    } else {
        // An exception with no usable message shows the generic failure text.
        QString message = failureMessage(failure);
        if (message.isEmpty())
            message = qamsg::failed;
        // A provider that echoes the request must not put the key on screen
        // or disk; the gateway's texts are bounded and key-free already, the
        // rest get the same treatment here.
        const QString text = explainError(providerId, safeProviderText(message, apiKey), u"qa");
        setState(qastate::error);
        showError(text);
        logEvent(QStringLiteral("qa_run_failed"), QJsonObject{{QStringLiteral("ticketId"), ticketTyped},
                                                               {QStringLiteral("auditId"), auditTyped},
                                                               {QStringLiteral("message"), text}});
        // Neither the key nor the texts of the review go to the console.
        qWarning().noquote() << "QA audit failed:" << providerId << modelName << text;
    }

    // Every path that gets here releases the activity and m_running, so the next run is accepted.
    endActivity(*store, qaRunActivity);
    m_running = false;
    emit runningChanged(false);
    setBusy(false);
    emit finished();
}

QJsonArray QaRun::recordQaRun(const QJsonObject &details)
{
    // With an event log, that log both records the audit and returns the list used for counting.
    if (EventLog *log = m_ctx.eventLog)
        return log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), details);
    // Another event sink: record there, and count on the stored lists with
    // this audit put in as the event log would.
    logEvent(QStringLiteral("qa_run"), details);
    // Builds a record shaped like an event-log entry, so upsertQaRun can count it together with
    // the stored events and the QA history.
    QJsonObject record{{QStringLiteral("id"), newUuid()},
                       {QStringLiteral("ts"), isoUtcMs(now())},
                       {QStringLiteral("scope"), QStringLiteral("manager")},
                       {QStringLiteral("action"), QStringLiteral("qa_run")},
                       {QStringLiteral("details"), stripEventDetails(details)}};
    const QJsonValue stored = m_ctx.store->readJson(key::eventLog);
    return upsertQaRun(mergeEvents(stored.isArray() ? stored.toArray() : QJsonArray(), readQaHistory(*m_ctx.store)),
                       record);
}

void QaRun::clearReview()
{
    // Bumping the generation makes an audit still in flight drop its answer.
    ++m_reviewGeneration;
    setTicketId(QString());
    setAuditId(QString());
    setTranscript(QString());
    setPasteNote(QString());
    setNotes(QString());
    setRawJson(QString());
    // Each setter emits only when its value actually changes.
    setResult(std::nullopt);
}

void QaRun::clearAudit()
{
    showError(QString());
    clearReview();
}

void QaRun::clearRawJson() { setRawJson(QString()); }

bool QaRun::copyReport()
{
    if (!m_result)
        return false;
    return copyCounted(reportText());
}

bool QaRun::copyRawJson()
{
    if (isBlank(m_rawJson))
        return false;
    return copyCounted(m_rawJson);
}

// A copy the user asked for: to the clipboard, counted in the analytics (a
// counter failure is only a diagnostic; the copy itself succeeded).
bool QaRun::copyCounted(const QString &text)
{
    // The hook replaces the whole copy path, including clearing errors and counting.
    if (m_hooks.copyText)
        return m_hooks.copyText(text);
    showError(QString());
    // A missing clipboard or a refused setText both report copyFailed and count nothing.
    if (!m_ctx.clipboard || !m_ctx.clipboard->setText(text)) {
        showError(qamsg::copyFailed);
        return false;
    }
    try {
        if (m_ctx.analytics) {
            m_ctx.analytics->countCopy();
            emit countersChanged();
        }
    } catch (...) {
        diagnostic(QStringLiteral("analytics_update_failed"),
                   QJsonObject{{QStringLiteral("message"), failureMessage(std::current_exception())}});
    }
    return true;
}

bool QaRun::exportReport()
{
    if (!m_result)
        return false;
    showError(QString());
    if (!m_ctx.fileSave) {
        showError(qamsg::exportFailed);
        return false;
    }
    QString error;
    // The report text is saved as UTF-8 plain text.
    const auto saved = m_ctx.fileSave->save(exportFileName(), reportText().toUtf8(),
                                            QStringLiteral("text/plain;charset=utf-8"), &error);
    if (!saved) {
        // A cancelled save is no failure; a failed write says so.
        if (!error.isEmpty())
            showError(safeProviderText(error));
        return false;
    }
    try {
        if (m_ctx.analytics) {
            m_ctx.analytics->countExport();
            emit countersChanged();
        }
    } catch (...) {
        diagnostic(QStringLiteral("analytics_update_failed"),
                   QJsonObject{{QStringLiteral("message"), failureMessage(std::current_exception())}});
    }
    return true;
}

void QaRun::clearManagerMonthData(const QString &reason)
{
    // Removes every qa_run entry and keeps all other events, then resets the QA counters. A
    // monthly clear also stamps the current month.
    SettingsStore &store = *m_ctx.store;
    try {
        EventLog *log = m_ctx.eventLog;
        QJsonArray merged;
        if (log) {
            // With an event log the merged list comes from it. Otherwise it is the stored event
            // log merged with the QA history.
            merged = log->readEventLog();
        } else {
            const QJsonValue stored = store.readJson(key::eventLog);
            merged = mergeEvents(stored.isArray() ? stored.toArray() : QJsonArray(), readQaHistory(store));
        }
        QJsonArray kept;
        for (const QJsonValue &v : merged) {
            if (!isQaRun(v))
                kept.append(v);
        }
        if (log) {
            log->storeEventLog(kept);
        } else {
            // Capped to kEventLogCap entries, while the QA history is written with the full kept
            // list.
            store.writeJson(key::eventLog, firstN(kept, kEventLogCap));
            writeQaHistory(store, kept);
        }
        if (m_ctx.analytics) {
            m_ctx.analytics->resetQa();
            emit countersChanged();
        }
        if (reason == clearreason::monthly)
            store.writeText(key::managerLastMonthlyRefresh, period::currentMonthKey(now()));
    } catch (const StoreError &e) {
        // A refused write is shown, but the review is still cleared and the event still logged
        // below.
        showError(QString::fromUtf8(e.what()));
    }
    clearReview();
    setLastDuration(std::nullopt);
    logEvent(QStringLiteral("dashboard_cleared"),
             QJsonObject{{QStringLiteral("workspaceId"), jsTrim(identity().workspaceId)},
                         {QStringLiteral("reason"), reason}});
    emit monthDataCleared(reason);
}

bool QaRun::requestClearManagerMonthData()
{
    const QString title(qamsg::clearMonthTitle);
    const QString text(qamsg::clearMonthText);
    bool yes = false;
    // The hook wins over the prompt service. With neither, nothing is cleared and false is
    // returned.
    if (m_hooks.confirm)
        yes = m_hooks.confirm(title, text);
    else if (m_ctx.prompts)
        yes = m_ctx.prompts->confirm(title, text);
    if (yes)
        clearManagerMonthData(clearreason::manual);
    return yes;
}

void QaRun::managerScreenShown()
{
    // Only the manager role gets the monthly clearing and the reminder.
    if (identity().role != QLatin1String("manager"))
        return;
    SettingsStore &store = *m_ctx.store;
    const QDateTime t = now();
    const QString month = period::currentMonthKey(t);
    try {
        const QString last = store.readText(key::managerLastMonthlyRefresh);
        if (last.isEmpty()) {
            // The first visit on this device only starts the count.
            store.writeText(key::managerLastMonthlyRefresh, month);
            return;
        }
        // A stored month key that differs from the current one clears the QA data and stores the
        // new month.
        if (last != month)
            clearManagerMonthData(clearreason::monthly);
        // The reminder shows at most once per month, on the last operational day.
        if (period::isLastDayOfMonth(period::operationalDate(t))
            && store.readText(key::managerLastEndOfMonthReminder) != month) {
            // Stored before it is shown: the dialog's own event loop may
            // bring the screen here again.
            store.writeText(key::managerLastEndOfMonthReminder, month);
            const QString title(qamsg::reminderTitle);
            const QString text(qamsg::reminderText);
            // The reminder hook is used first; the prompt's confirm is the fallback, and its
            // answer is ignored.
            if (m_hooks.showReminder)
                m_hooks.showReminder(title, text);
            else if (m_ctx.prompts)
                m_ctx.prompts->confirm(title, text);
        }
    } catch (const StoreError &e) {
        showError(QString::fromUtf8(e.what()));
    }
}

} // namespace qy
