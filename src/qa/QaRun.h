#pragma once
// The manager's audit workflow: the review inputs (ticket id, audit id,
// transcript, agent notes), the derived values the screen shows while they
// are edited (paste cleanup, compression, the QA policy context and the
// enterprise QA signals of the integrity engine), and the actions: run the
// QA audit, clear it, copy and export its report, clear the manager's month
// data and the monthly refresh with its end-of-month reminder. No widgets:
// the manager screen draws this state, binds its fields to the setters and
// hands the frame services over as plain functions (QaRunHooks).
//
// Privacy: the transcript, the notes and the AI's answer live only in
// memory. The audit history keeps scores and counts; nothing of the texts is
// written to the settings store, the logs or the console.

#include "context/AppContext.h"
#include "qa/QaModel.h"
#include "qa/QaRubricStore.h"
#include "qa/TruthIntegrity.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace qy {

namespace qastate {
inline constexpr QLatin1String idle("idle");
inline constexpr QLatin1String processing("processing");
inline constexpr QLatin1String success("success");
inline constexpr QLatin1String error("error");
} // namespace qastate

namespace qatiming {
inline constexpr int timeLimitMs = 90000;   // provider call limit, as for the wrap
inline constexpr int returnToIdleMs = 1800; // success/error back to idle
} // namespace qatiming

// The boot guard's activity name while an audit's provider call runs.
inline constexpr QLatin1String qaRunActivity("qa_run");
// The name of the call in the time-limit message ("QA audit timed out after 90 seconds. ...").
inline constexpr QLatin1String qaRunLabel("QA audit");

namespace qamsg {
inline constexpr QLatin1String ticketRequired(
    "Ticket ID is required before running QA. Confirm the correct Ticket ID first. Incorrect QA audits cannot be "
    "changed later, so make sure this audit is tied to the right ticket before continuing.");
inline constexpr QLatin1String notConfigured("System not configured. Contact administrator.");
inline constexpr QLatin1String keyLoading("Secure API key is still loading. Try again in a moment.");
inline constexpr QLatin1String keyMissing("System configuration is incomplete. Contact your administrator.");
inline constexpr QLatin1String transcriptRequired("Paste the transcript first.");
inline constexpr QLatin1String notesRequired("Paste the agent wrap notes first.");
inline constexpr QLatin1String failed("QA failed.");
inline constexpr QLatin1String copyFailed("Copy failed. Try selecting and copying manually.");
inline constexpr QLatin1String exportFailed("QA report export failed.");

inline constexpr QLatin1String clearMonthTitle("Clear manager month data?");
inline constexpr QLatin1String clearMonthText(
    "Are you sure? It is generally recommended to wait before clearing manager dashboard history manually. This "
    "action permanently clears manager insight history, recent audit trend data, team insight scores, coaching "
    "summaries, enterprise QA signal history, and current manager QA working data. This cannot be restored.");
inline constexpr QLatin1String clearMonthConfirm("Okay");
inline constexpr QLatin1String clearMonthCancel("Wait no, I changed my mind");
inline constexpr QLatin1String reminderTitle("Last day of the month reminder");
inline constexpr QLatin1String reminderText(
    "Today is the last day to export and save all available manager information before the monthly refresh clears "
    "dashboard grades, trends, and team insight history for a brand new month. QA Rubric Editor, Manager Red-Flag "
    "Rules, and Auto Policy Optimizer stay in place.");
} // namespace qamsg

namespace clearreason {
inline constexpr QLatin1String manual("manual_clear");
inline constexpr QLatin1String monthly("monthly_refresh");
} // namespace clearreason

// ---- the QA policy context seam -------------------------------------------------

// What the QA policy context is computed from: the QA transcript after paste
// cleanup (the transcript as pasted when cleanup yields no text), the agent
// notes as typed, the Policy Pack as stored, the current rubric and rules.
struct QaPolicyInput
{
    QString transcript;
    QString notes;
    QString policyPack;
    Rubric rubric;
    RedFlagRules redFlags;
};

// The policy input of the grading prompt and the routing facts the audit
// record carries.
struct QaPolicyContext
{
    QString text;
    bool routingEnabled = true;
    int matchedPolicyCount = 0;
    QStringList matchedPolicies; // display titles, at most 10
    int conflictCount = 0;
};

using QaPolicyContextFn = std::function<QaPolicyContext(const QaPolicyInput &)>;

// The context without routed cards or conflicts: the normalised Policy Pack,
// the rubric and the red-flag rules, then the auditor and anti-hallucination
// instructions, sections separated by "---". Routing and the conflict
// detector supply the full context through QaRunHooks::policyContext.
QString basicQaPolicyContext(const QString &policyPack, const Rubric &rubric, const RedFlagRules &redFlags);

// ---- pure pieces of the run ------------------------------------------------------

// The transcript the grading prompt carries: the compressed text, else the
// cleaned paste, else the field, bounded by the prompt safety truncation,
// with the copy-paste cleanup notice in front when cleanup was used.
QString qaPromptTranscript(const PasteCleanupResult &cleanup, const CompressionResult &compression,
                           const QString &rawTranscript);

// Who ran the audit, as this device knows it.
struct QaIdentity
{
    QString role = QStringLiteral("agent");
    QString managerId;
    QString teamId = QStringLiteral("default");
    QString userId;
    QString deviceName;
    QString workspaceId = QStringLiteral("default");
};
QaIdentity readQaIdentity(const SettingsStore &store);

// Everything the `qa_run` record's details are made of.
struct QaRunFacts
{
    QString ticketId; // as typed
    QString auditId;  // as typed
    QJsonObject result;
    QJsonValue configVersion;
    QaPolicyContext policy;
    PasteCleanupResult cleanup;
    CompressionResult compression;
    int transcriptFieldChars = 0;
    QaIdentity identity;
};
QJsonObject qaRunDetails(const QaRunFacts &facts);

// qaRuns and the mean qaScore (one decimal) of the audit records of a list.
struct QaRunCounts
{
    int runs = 0;
    double average = 0;
};
QaRunCounts countQaRuns(const QJsonArray &list);

// The configuration version as the report shows it: missing or empty "1.0",
// whole numbers with one decimal ("2" and "2.0" give "2.0"), other values
// trimmed and unchanged.
QString configVersionText(const QJsonValue &version);

// The QA report text (the result must exist).
QString qaReportText(const QString &ticketId, const QString &auditId, const QString &generatedAt,
                     const QString &configVersion, const QJsonObject &result);
// "Quillary_QA_{ticket}_{audit}.txt": trimmed ids ("ticket" / "audit" when
// empty), with path separators, control characters, <>:"|?* and a leading
// dot of each id replaced by "_".
QString qaExportFileName(const QString &ticketId, const QString &auditId);

// ---- the workflow ---------------------------------------------------------------------

// What the workflow needs from the frame, the screen and later parts of the
// product. Every member may be empty; the defaults are noted.
struct QaRunHooks
{
    std::function<void(const QString &)> showError;               // the error line; "" clears it
    std::function<void(bool)> setBusy;                            // the processing overlay
    std::function<void(std::optional<qint64>)> setLastDuration;   // the last-duration pill; none clears it
    // The frame's copy (counts the copy itself). Default: the context's
    // clipboard, the copies counter and the copy-failed message.
    std::function<bool(const QString &)> copyText;
    // Default: basicQaPolicyContext with the routing switch as stored.
    QaPolicyContextFn policyContext;
    // The managed configuration version in force, as stored. Default: the
    // cached document's system.version, else 1.
    std::function<QJsonValue()> configVersion;
    // Default: readQaIdentity of the context's store.
    std::function<QaIdentity()> identity;
    // The manual month-data clear's confirmation ("Okay" answers true).
    // Default: the context's prompts.
    std::function<bool(const QString &title, const QString &text)> confirm;
    // The end-of-month reminder (either button closes it). Default: the
    // context's prompts.
    std::function<void(const QString &title, const QString &text)> showReminder;
};

// The Enterprise QA Signals of the current inputs.
struct EnterpriseSignals
{
    IntegrityReport integrity;
    ComplianceAwareWrap wrap;
    OutputConfidence confidence;
    QString complianceAwareWrapText;
    QString truthIntegrityText;
};

class QaRun : public QObject
{
    Q_OBJECT
public:
    // ctx (and its store) must outlive the workflow.
    explicit QaRun(AppContext &ctx, QObject *parent = nullptr);
    ~QaRun() override;

    void setHooks(QaRunHooks hooks);
    const QaRunHooks &hooks() const { return m_hooks; }
    // The provider call limit (tests use a short one).
    void setTimeLimitMs(int ms) { m_limitMs = ms; }
    int timeLimitMs() const { return m_limitMs; }

    // The rubric and red-flag rules (the editors work on this).
    QaRubricStore &rules() { return m_rules; }

    // --- review inputs (screen state, never stored)
    QString ticketId() const { return m_ticketId; }
    QString auditId() const { return m_auditId; }
    QString transcript() const { return m_transcript; }
    QString notes() const { return m_notes; }
    QString pasteNote() const { return m_pasteNote; }
    void setTicketId(const QString &text);
    void setAuditId(const QString &text);
    void setTranscript(const QString &text);
    void setNotes(const QString &text);
    void setPasteNote(const QString &text);

    // --- derived values, recomputed on first use after a change
    const PasteCleanupResult &cleanup();
    const CompressionResult &compression();
    // The QA policy context for the current inputs.
    const QaPolicyContext &policyContext();
    const EnterpriseSignals &enterpriseSignals();
    // Stored settings read by the derived values changed (Policy Pack,
    // compression, routing, policy library): recompute on next use.
    void settingsChanged();

    // --- outputs
    const std::optional<QJsonObject> &result() const { return m_result; }
    bool hasResult() const { return m_result.has_value(); }
    QString rawJson() const { return m_rawJson; }
    QString processingState() const { return m_state; }
    bool isRunning() const { return m_running; }
    // The QA report (empty without a result) and its export file name.
    QString reportText() const;
    QString exportFileName() const { return qaExportFileName(m_ticketId, m_auditId); }
    // The configuration version in force as the screens write it ("2.0").
    QString configVersionDisplay() const { return configVersionText(configVersionValue()); }
    // The configuration version in force changed: the report is rebuilt.
    void configVersionChanged();

    // --- actions
    QCoro::Task<> runQaAudit();
    void clearAudit();
    void clearRawJson();
    bool copyReport();
    bool copyRawJson();
    bool exportReport();
    // The month-data clear itself (reason "manual_clear" or "monthly_refresh").
    void clearManagerMonthData(const QString &reason);
    // "Clear manager month data": asks first, clears on "Okay".
    bool requestClearManagerMonthData();
    // The manager screen was shown: the monthly refresh and the end-of-month
    // reminder, for users with the manager role only.
    void managerScreenShown();

    // The provider, model and base URL the next run uses.
    QString provider() const;
    QString model() const;
    QString baseUrl() const;

signals:
    void ticketIdChanged(const QString &ticketId);
    void auditIdChanged(const QString &auditId);
    void transcriptChanged();
    void notesChanged();
    void pasteNoteChanged(const QString &note);
    // The derived values of the inputs changed (badges, routing chips,
    // enterprise signals need a redraw).
    void derivedChanged();
    void resultChanged();
    void rawJsonChanged(const QString &rawJson);
    void reportChanged();
    void processingStateChanged(const QString &state);
    void runningChanged(bool running);
    // The local counters changed (an audit, a copy or an export was counted).
    void countersChanged();
    // The month data was cleared: the screen drops its selected audit and
    // opened recommendation and refreshes the dashboard views.
    void monthDataCleared(const QString &reason);
    // A run action has ended (refused, failed, dropped or succeeded).
    void finished();

private:
    bool copyCounted(const QString &text);
    void showError(const QString &text);
    void setBusy(bool on);
    void setLastDuration(std::optional<qint64> ms);
    void setState(const QString &state);
    void setResult(std::optional<QJsonObject> result);
    void setRawJson(const QString &raw);
    void invalidateInputs(bool transcriptChanged);
    void ensureDerived();
    void clearReview();
    void touchReport();
    QaIdentity identity() const;
    QJsonValue configVersionValue() const;
    QJsonArray recordQaRun(const QJsonObject &details);
    void logEvent(const QString &action, const QJsonObject &details);
    void diagnostic(const QString &action, const QJsonObject &details);
    QDateTime now() const;

    AppContext &m_ctx;
    QaRunHooks m_hooks;
    QaRubricStore m_rules;
    int m_limitMs = qatiming::timeLimitMs;

    QString m_ticketId;
    QString m_auditId;
    QString m_transcript;
    QString m_notes;
    QString m_pasteNote;

    bool m_derivedDirty = true;
    PasteCleanupResult m_cleanup;
    CompressionResult m_compression;
    bool m_policyDirty = true;
    QaPolicyContext m_policy;
    bool m_signalsDirty = true;
    EnterpriseSignals m_signals;

    std::optional<QJsonObject> m_result;
    QString m_rawJson;
    QDateTime m_reportStamp;
    QString m_state = qastate::idle;
    bool m_running = false;
    // Bumped by "Clear audit" and the month-data clear: an answer that
    // arrives for a review that was cleared meanwhile is dropped.
    quint64 m_reviewGeneration = 0;
    QTimer m_idleTimer;
};

} // namespace qy
