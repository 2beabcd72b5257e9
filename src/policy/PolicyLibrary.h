#pragma once
// The two policy stores and every action on them, without widgets: the
// Policy Pack (one free text plus the knowledge-base URL it may have come
// from) and the library of up to 500 policy cards, with imports, archive,
// removal, clearing, scope stamping, the conflict list and the routing
// settings. The policy panels draw this state and forward their buttons here;
// the QA run asks qaPolicy() for its policy context.
//
// Every action first clears the error line, then reports through
// errorChanged() (the error line), notify() (notices) and the event log.
// Confirmations go through the confirm hook (default: the context's Prompts).

#include "context/AppContext.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyConflicts.h"
#include "policy/PolicyRouting.h"
#include "policy/PolicyScope.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace qy {

// A confirmation dialog's texts.
struct PolicyConfirmation
{
    QString title;
    QString body;
    QString confirmLabel;
    QString cancelLabel;
};

// "Remove this policy card?" for the card.
PolicyConfirmation removePolicyConfirmation(const QJsonObject &card);
// "Clear the full policy library?" for n cards.
PolicyConfirmation clearLibraryConfirmation(int cardCount);

// "PDF text imported from {with}/{total} page{s}."
QString pdfImportNotice(int pagesWithText, int totalPages);

class PolicyLibrary : public QObject
{
    Q_OBJECT
public:
    using ConfirmHook = std::function<bool(const PolicyConfirmation &)>;

    // ctx.store must be set; network may be null (the fetch then fails with
    // its message). Reads the stores at once.
    PolicyLibrary(AppContext &ctx, QNetworkAccessManager *network, QObject *parent = nullptr);
    ~PolicyLibrary() override;

    void setConfirmHook(ConfirmHook hook) { m_confirm = std::move(hook); }
    // Re-reads every store (start, or after a managed configuration was applied).
    void reload();

    // ---- state
    const QJsonArray &library() const { return m_library; }
    PolicyLibraryCounts counts() const { return policyLibraryCounts(m_library); }
    QString packText() const { return m_packText; }
    QString policyUrl() const { return m_policyUrl; }
    // "manual", "file_stack" or "url_stack"; "manual" at every start.
    QString sourceMode() const { return m_sourceMode; }
    QString error() const { return m_error; }
    bool routingEnabled() const { return m_routingEnabled; }
    int maxInjected() const { return m_maxInjected; }
    PolicyScope scope() const { return m_scope; }
    // The conflicts of the current library (kept current off the UI thread).
    const QList<PolicyConflict> &conflicts() const { return m_conflicts; }
    bool canAddPackToLibrary() const;
    bool canClearLibrary() const { return !m_library.isEmpty(); }
    bool isFetching() const { return m_fetching > 0; }

    // ---- edits (stored at once)
    void setPackText(const QString &text); // typing: source mode "manual"
    void setPolicyUrl(const QString &url);
    void setRoutingEnabled(bool on);
    void setMaxInjected(int maximum);
    // The scope in force changed: the library is stamped again (unless held).
    void setScope(const PolicyScope &scope);
    // While the workspace or team field has focus, stamping waits; releasing
    // the hold stamps once.
    void holdStamping(bool hold);
    // A managed configuration replaced the library (an empty array empties it).
    void replaceLibrary(const QJsonArray &library);

    // ---- actions
    // Card creation: the new card first in the library. False (with the error
    // line) for blank text or a store that refused the write.
    bool createCard(const QString &text, const QString &source, const QString &fileName);
    // Appends normalised text to the pack under "--- {label} • {local time} ---".
    // Returns false when the text was blank (nothing happens).
    bool appendToPolicyPack(const QString &text, const QString &label = QStringLiteral("Imported policy"));
    // "Import Policy File" into the pack.
    QCoro::Task<> importPackFile(QString path);
    // "Import policy article to library": one card per file, in order.
    QCoro::Task<> importLibraryFiles(QStringList paths);
    // "Fetch" the knowledge-base URL into the pack.
    QCoro::Task<> fetchKnowledgeBase();
    // "Add current policy text to library".
    bool addPackToLibrary();
    // "Archive" / "Reactivate".
    void toggleArchived(const QString &id);
    // "Remove": asks first; true when removed.
    bool requestRemoveCard(const QString &id);
    void removeCard(const QString &id);
    // "Clear policy library": asks first; true when cleared.
    bool requestClearLibrary();
    void clearLibrary();
    // "Clear policy": empties pack and URL, source mode "manual".
    void clearPolicy();
    // "Export conflict report". True when saved.
    bool exportConflictReport();

    // The QA run's policy step: routing (when on) over the stamped library
    // for this transcript and these notes, the conflicts, and the context.
    // transcriptPrepared: the transcript already went through paste cleanup
    // (the QA run cleans it once for everything it derives).
    QaPolicy qaPolicy(const QString &transcript, const QString &notes, const QString &rubricText,
                      const QString &redFlagText, bool transcriptPrepared = false);

signals:
    void libraryChanged();
    void packChanged();
    void routingChanged();
    void conflictsChanged();
    // The error line: "" clears it.
    void errorChanged(const QString &text);
    // A notice: tone "success", "warning", "danger" or "neutral".
    void notify(const QString &text, const QString &tone);

private:
    void setError(const QString &text);
    void fail(const QString &message, const QString &event, const QString &fileName);
    bool storeLibrary(const QJsonArray &library);
    // False when the store refused the write (reported on the error line).
    bool libraryUpdated(const QJsonArray &library);
    void stampNow();
    void storePack();
    void logEvent(const QString &action, QJsonObject details);
    QString nowIso() const;
    void refreshConflicts();
    QCoro::Task<> computeConflicts(quint64 seq);
    // The conflicts of the current library, computed here when the
    // background result is not in yet.
    const QList<PolicyConflict> &currentConflicts();
    bool finishCard(const QJsonObject &card);
    bool confirm(const PolicyConfirmation &c);

    AppContext &m_ctx;
    QNetworkAccessManager *m_network;
    ConfirmHook m_confirm;
    QJsonArray m_library;
    QString m_packText;
    QString m_policyUrl;
    QString m_sourceMode;
    QString m_error;
    bool m_routingEnabled = true;
    int m_maxInjected = kDefaultPolicyMaxInjected;
    PolicyScope m_scope;
    bool m_stampHeld = false;
    QList<PolicyConflict> m_conflicts;
    quint64 m_conflictSeq = 0;
    quint64 m_conflictDone = 0;
    int m_fetching = 0;
    // Routing facts of the eligible cards, rebuilt when library or scope change.
    std::unique_ptr<PolicyRouter> m_router;
    std::shared_ptr<bool> m_alive;
};

} // namespace qy
