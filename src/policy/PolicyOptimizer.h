#pragma once
// The Auto Policy Optimizer: one AI call that condenses the current Policy
// Pack into six QA-oriented sections (hard stops, required steps,
// alternatives, escalation triggers, red-flag phrases, approved phrasing).
// The result lives in memory only; the manager copies it or makes it the
// active Policy Pack. No widgets: PolicyOptimizerPanel draws this state.
//
// The call has the same guard rails as every other AI call: the prompt goes
// through the prompt safety truncation, the request runs under a time limit
// that aborts it, and the answer passes the output guard before it is shown.

#include "context/AppContext.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace qy {

namespace optimizerstate {
inline constexpr QLatin1String idle("idle");
inline constexpr QLatin1String processing("processing");
inline constexpr QLatin1String success("success");
inline constexpr QLatin1String error("error");
} // namespace optimizerstate

namespace optimizertiming {
inline constexpr int timeLimitMs = 90000;   // the provider call, as for a wrap
inline constexpr int returnToIdleMs = 1800; // success/error back to idle
} // namespace optimizertiming

namespace optimizermsg {
inline constexpr QLatin1String packRequired("Load or paste a policy pack first.");
inline constexpr QLatin1String notConfigured("System not configured. Contact administrator.");
inline constexpr QLatin1String keyNotReady("Secure API key is still loading or missing.");
inline constexpr QLatin1String failed("Policy optimizer failed.");
inline constexpr QLatin1String copyFailed("Copy failed. Try selecting and copying manually.");
} // namespace optimizermsg

// The rewriting prompt: the fixed instruction lines, a blank line,
// "POLICY TEXT:" and the Policy Pack exactly as typed (not normalised).
QString buildPolicyOptimizerPrompt(const QString &policyPack);

// What the workflow needs from the frame; every member may be empty.
struct PolicyOptimizerHooks
{
    std::function<void(const QString &)> showError; // the error line; "" clears it
    std::function<void(bool)> setBusy;              // the processing overlay
    // The frame's copy (clears the error line, counts the copy, says when the
    // clipboard refused). Default: the context's clipboard and counters.
    std::function<bool(const QString &)> copyText;
};

class PolicyOptimizer : public QObject
{
    Q_OBJECT
public:
    explicit PolicyOptimizer(AppContext &ctx, QObject *parent = nullptr);
    ~PolicyOptimizer() override;

    void setHooks(PolicyOptimizerHooks hooks) { m_hooks = std::move(hooks); }
    // The provider call limit (tests use a short one).
    void setTimeLimitMs(int ms) { m_limitMs = ms; }

    // The optimized policy ("" until a run succeeds, and after clearing).
    QString optimizedText() const { return m_text; }
    bool hasResult() const { return !m_text.isEmpty(); }
    QString processingState() const { return m_state; }
    bool isRunning() const { return m_running; }
    // The Policy Pack the next run sends (the library's, else the stored one).
    QString policyPack() const;

    // "Optimize current policy".
    QCoro::Task<> optimize();
    // "Copy optimized policy". False when there is nothing to copy or the
    // clipboard refused.
    bool copyOptimized();
    // "Use as active policy": the Policy Pack becomes the optimized text
    // (source mode "manual"), stored at once. False without a result.
    bool useAsActivePolicy();
    // "Clear active policy": forgets the optimized text; the Policy Pack
    // stays as it is.
    void clearOptimized();

signals:
    void resultChanged(const QString &text);
    void processingStateChanged(const QString &state);
    void runningChanged(bool running);
    // An optimize action has ended (refused, failed or succeeded).
    void finished();

private:
    void showError(const QString &text);
    void setBusy(bool on);
    void setState(const QString &state);
    void setText(const QString &text);
    QString provider() const;
    QString model() const;
    QString baseUrl() const;

    AppContext &m_ctx;
    PolicyOptimizerHooks m_hooks;
    int m_limitMs = optimizertiming::timeLimitMs;
    QString m_text;
    QString m_state = optimizerstate::idle;
    bool m_running = false;
    QTimer m_idleTimer;
};

} // namespace qy
