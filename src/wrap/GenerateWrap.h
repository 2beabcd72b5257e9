#pragma once
// The agent's one-button workflow: ticket id and transcript in, a bounded
// ticket-ready wrap out. Holds the case state of the agent screen (ticket id,
// audit id, transcript, raw answer, processing state), keeps the derived
// values (paste cleanup, compression, laid-out wrap) current, and runs the
// generation with its checks, time limit, boot-guard markers and the
// bookkeeping after success. No widgets: the screen draws this state and the
// frame services arrive as plain functions, so the workflow can be driven
// without a window.
//
// Privacy: the transcript and the wrap live only in memory. Nothing of them is
// written to the settings store, the event log, the diagnostic log or the
// console.

#include "context/AppContext.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace qy {

namespace wrapstate {
inline constexpr QLatin1String idle("idle");
inline constexpr QLatin1String processing("processing");
inline constexpr QLatin1String success("success");
inline constexpr QLatin1String error("error");
} // namespace wrapstate

namespace wraptiming {
inline constexpr int timeLimitMs = 90000;      // provider call limit
inline constexpr int returnToIdleMs = 1800;    // success/error back to idle
inline constexpr int safetyEndActivityMs = 2400; // repeat of endActivity after a success
} // namespace wraptiming

inline constexpr QLatin1String generateWrapActivity("generate_wrap");
inline constexpr QLatin1String generateWrapLabel("Generate call wrap");

// Check messages of the generate action, in the order they are tested.
namespace wrapmsg {
inline constexpr QLatin1String ticketRequired("Ticket ID is required.");
inline constexpr QLatin1String notConfigured("System not configured. Contact administrator.");
inline constexpr QLatin1String keyLoading("Secure API key is still loading. Try again in a moment.");
inline constexpr QLatin1String keyMissing("System configuration is incomplete. Contact your administrator.");
inline constexpr QLatin1String transcriptRequired("Paste a transcript first.");
// An answer that arrives for a case that is no longer on the screen.
inline constexpr QLatin1String caseChanged(
    "The ticket changed while the wrap was being generated, so that answer was discarded. Generate again for this "
    "ticket.");
} // namespace wrapmsg

// Milliseconds (rounded) and whole seconds (at least 1) of a generation.
struct WrapDuration
{
    qint64 ms = 0;
    int seconds = 1;
};
WrapDuration wrapDuration(double elapsedMs);

// What the workflow needs from the frame and from later parts of the product.
// Every member may be empty.
struct GenerateWrapHooks
{
    std::function<void(const QString &)> showError; // the error line; "" clears it
    std::function<void(bool)> setBusy;              // the processing overlay
    std::function<void(qint64)> setLastDuration;    // the last-duration pill
    // Records one count-only wrap of the given duration. Runs on its own
    // after a good answer; a throw is recorded as a diagnostic only.
    std::function<void(int seconds)> recordUsage;
};

class GenerateWrap : public QObject
{
    Q_OBJECT
public:
    // Reads the ticket id and audit id from the store (making and storing a
    // new audit id when none is stored). ctx must outlive the workflow.
    explicit GenerateWrap(AppContext &ctx, QObject *parent = nullptr);
    ~GenerateWrap() override;

    void setHooks(GenerateWrapHooks hooks) { m_hooks = std::move(hooks); }
    // The provider call limit (tests use a short one).
    void setTimeLimitMs(int ms) { m_limitMs = ms; }
    int timeLimitMs() const { return m_limitMs; }

    // --- state
    QString ticketId() const { return m_ticketId; }
    QString auditId() const { return m_auditId; }
    QString transcript() const { return m_transcript; }
    QString rawOutput() const { return m_rawOutput; }
    QString processingState() const { return m_state; }
    bool isProcessing() const { return m_state == wrapstate::processing; }
    // The generate button's rule: not busy and a ticket id to tie the wrap to.
    bool canGenerate() const;

    // Derived values, computed on first use after a change.
    const PasteCleanupResult &cleanup();
    const CompressionResult &compression();
    QString laidOutWrap() const { return m_wrap; }

    // --- edits
    void setTicketId(const QString &text); // stored at once
    void newAuditId();                     // stored at once
    void setTranscript(const QString &text);
    // Lays the wrap out again, with a fresh "Generated:" time (the raw
    // output, ticket id, audit id or template changed).
    void refreshLayout();
    // The stored settings may have changed (template, compression switch or
    // threshold): derived values are computed again on next use, and the wrap
    // is laid out again only when the active template really changed.
    void settingsChanged();

    // --- actions
    QCoro::Task<> generateWrap();
    void clearWorkspace();

    // The provider, model and base URL the next generation uses.
    QString provider() const;
    QString model() const;
    QString baseUrl() const;

signals:
    void ticketIdChanged(const QString &ticketId);
    void auditIdChanged(const QString &auditId);
    // clearWorkspace emptied the transcript; the field follows.
    void transcriptCleared();
    void rawOutputChanged();
    void wrapChanged(const QString &laidOutWrap);
    void processingStateChanged(const QString &state);
    // The local counters changed (a wrap was counted).
    void countersChanged();
    // A generate action has ended (refused, failed or succeeded).
    void finished();

private:
    void showError(const QString &text);
    void setBusy(bool on);
    void setState(const QString &state);
    void setRawOutput(const QString &raw);
    void persist(QLatin1String key, const QString &value);
    void ensureDerived();
    void diagnostic(const QString &action, const QJsonObject &details);
    QString activeTemplateText() const;

    AppContext &m_ctx;
    GenerateWrapHooks m_hooks;
    int m_limitMs = wraptiming::timeLimitMs;
    QString m_ticketId;
    QString m_auditId;
    QString m_transcript;
    QString m_rawOutput;
    QString m_wrap;
    QString m_layoutTemplate; // the template the wrap was last laid out with
    QString m_state = wrapstate::idle;
    bool m_derivedDirty = true;
    PasteCleanupResult m_cleanup;
    CompressionResult m_compression;
    QTimer m_idleTimer;
    quint64 m_stateSeq = 0;
};

} // namespace qy
