#pragma once
// The provider settings an administrator edits on this device, and the two
// actions that check them: the connection test and the Azure deployment
// fetch. No widgets here: ProviderSettingsForm draws this state and forwards
// its edits, so the rules can be tested and reused without a window.

#include "security/KeyState.h"
#include "gateway/ProviderGateway.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace qy {

class SettingsStore;
class EventSink;

// Key states of the secure key store.
// Key state names live in security/KeyState.h.

// Connection test states.
namespace teststate {
inline constexpr QLatin1String idle("idle");
inline constexpr QLatin1String testing("testing");
inline constexpr QLatin1String success("success");
inline constexpr QLatin1String error("error");
} // namespace teststate

struct StatusPill
{
    QString text;
    QString tone; // "neutral", "success", "warning", "danger"
    bool operator==(const StatusPill &o) const { return text == o.text && tone == o.tone; }
};

// The provider-dependent texts of the settings form.
struct ProviderFieldTexts
{
    QString providerLabel, providerHelp;
    QString baseUrlLabel, baseUrlHelp, baseUrlPlaceholder;
    QString keyLabel, keyHelp, keyPlaceholder;
    QString modelLabel, modelHelp;
    QString detailLabel, detailHelp;
};

struct HelpPanelText
{
    QString title;
    QString hint;
    QString body; // lines joined by '\n', shown as preformatted text
};

// The model used when none is set ("gpt-5-nano").
QString defaultModelId();
// The fixed model catalogue, in the order it is offered.
QStringList modelCatalogue();
// The catalogue followed by the fetched deployment names, first occurrence kept.
QStringList modelSuggestions(const QStringList &fetchedDeployments);
ProviderFieldTexts providerFieldTexts(QStringView provider, QStringView keyState);
// Collapsed help panels shown under the form for this provider (may be none).
QList<HelpPanelText> providerHelpPanels(QStringView provider);
// Detail level values and their labels: short/Short, medium/Medium, detailed/Detailed.
QList<QPair<QString, QString>> detailChoices();
// "Fetched 1 model deployment." / "Fetched 3 model deployments."
QString fetchedNotice(qsizetype n);

class ProviderConfigController : public QObject
{
    Q_OBJECT
public:
    // store and events may be null (then nothing is persisted or logged).
    // With a store, the fields start from the stored settings and each edit
    // is written back at once.
    ProviderConfigController(ProviderGateway *gateway, SettingsStore *store, EventSink *events,
                             QObject *parent = nullptr);

    QString provider() const { return m_provider; }
    QString baseUrl() const { return m_baseUrl; }
    QString apiKey() const { return m_apiKey; }
    QString keyState() const { return m_keyState; }
    QString model() const { return m_model; }
    QString detail() const { return m_detail; }
    QString testState() const { return m_testState; }
    bool isFetching() const { return m_fetching > 0; }
    QStringList fetchedDeployments() const { return m_fetched; }
    QStringList suggestions() const { return modelSuggestions(m_fetched); }
    QString errorText() const { return m_error; }
    QString endpointKind() const;
    bool configSaved() const;

    // Edits (from the form, the key store, an applied managed configuration).
    void setProvider(const QString &value); // normalised before it is kept
    void setBaseUrl(const QString &value);
    void setApiKey(const QString &value);   // the key text in memory (not stored here)
    void setKeyState(const QString &state); // "unknown" until the key store has loaded
    void setModel(const QString &value);
    void setDetail(const QString &value);
    // The configuration save also reports its outcome through the test state.
    void setTestState(const QString &state);

    // "Test configuration", limited to testTimeLimitMs (30 s by default; the
    // deployment listing has the same limit).
    QCoro::Task<void> testConnection();
    void setTestTimeLimitMs(int ms) { m_testLimitMs = ms; }
    int testTimeLimitMs() const { return m_testLimitMs; }
    // "Auto Fetch Models" and the automatic fetch. A listing that comes back
    // when the endpoint or the key is no longer the one it was asked with is
    // dropped without a word.
    QCoro::Task<void> fetchAzureDeployments();
    // An automatic fetch is waiting for the input to rest (autoFetchDelayMs).
    bool isAutoFetchPending() const { return m_autoFetch.isActive(); }
    static constexpr int autoFetchDelayMs = 700;

    // The check the save action makes before anything is stored: a custom
    // endpoint must be https (or a gateway on this computer). On refusal the
    // error line, the status pill and a notice say why, and false comes back.
    bool checkBeforeSave();
    // The status pills, in order.
    QList<StatusPill> configurationStatus() const;

    // Whether the buttons can be pressed right now.
    bool canTest() const { return m_testState != teststate::testing; }
    bool canFetch() const;

signals:
    void changed();
    // The error line: an empty text clears it.
    void errorChanged(const QString &text);
    // A notice for the frame: tone is "success", "warning", "danger" or "neutral".
    void notify(const QString &text, const QString &tone);

private:
    void setError(const QString &text);
    void afterConnectionChange();
    void startAutoFetch();
    void persist(QLatin1String key, const QString &value);
    void logEvent(const QString &action, const QJsonObject &details);
    QString workspaceId() const;

    ProviderGateway *m_gateway;
    SettingsStore *m_store;
    EventSink *m_events;
    QString m_provider;
    QString m_baseUrl;
    QString m_apiKey;
    QString m_keyState;
    QString m_model;
    QString m_detail;
    QString m_testState;
    QString m_error;
    QStringList m_fetched;
    int m_fetching = 0;
    int m_testLimitMs = 30000;
    QTimer m_autoFetch; // debounces the automatic fetch while the user types
    bool m_configSavedLocal = false; // used when there is no store
};

// The provider, model and address a workflow calls with: the live
// configuration form's when there is one (it holds unsaved edits the user is
// testing), else the stored settings. Shared by every workflow that calls the
// provider so they never disagree on it.
struct AppContext;
QString activeProvider(const AppContext &ctx);
QString activeModel(const AppContext &ctx);
QString activeBaseUrl(const AppContext &ctx);

} // namespace qy
