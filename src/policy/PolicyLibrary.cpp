/*
 * Keeps the Policy Pack (free text plus a URL) and the library of policy cards in memory, mirrored
 * to SettingsStore, and runs imports, knowledge-base fetches and conflict detection for them.
 * Library changes funnel through libraryUpdated, which filters and caps the cards, stamps them
 * with the current scope, stores them, drops the cached PolicyRouter and schedules conflict
 * detection. File reading, card building and conflict detection run through runInBackground inside
 * coroutines. A shared m_alive flag, cleared by the destructor, lets a coroutine that resumes
 * later stop before touching members. Failures reach the user through setError, through notify
 * with a severity, and through an admin event log.
 */
#include "policy/PolicyLibrary.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "host/Async.h"
#include "policy/PolicyImport.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QFileInfo>
#include <QUrl>

namespace qy {
namespace {

// Severity values sent with notify.
constexpr auto kSuccess = QLatin1String("success");
constexpr auto kDanger = QLatin1String("danger");

QString nameOf(const QString &path) { return QFileInfo(path).fileName(); }

// What a worker hands back for one file imported into the pack.
struct PreparedPack
{
    // failed is set whenever a failure message exists. imageOnly marks the image-only PDF case,
    // which gets the error line only, without a notice or an event.
    PreparedPolicyFile file;
    QString failure;
    bool failed = false;
    bool imageOnly = false;
};

// What a worker hands back for one library file.
struct PreparedCard
{
    // No card and no failure means buildPolicyCard declined the extracted text.
    std::optional<QJsonObject> card;
    QString failure;    // read failure: error line, notice and event
    bool imageOnly = false;
};

} // namespace

// Fields follow PolicyConfirmation's member order; the title and body are what confirm passes on
// to the prompt service.
PolicyConfirmation removePolicyConfirmation(const QJsonObject &card)
{
    return {QStringLiteral("Remove this policy card?"),
            QStringLiteral("This will remove \"") + policyDisplayTitle(card)
                + QStringLiteral("\" from Smart Policy Routing. Archive is safer if you may need this policy later."),
            QStringLiteral("Remove policy"), QStringLiteral("Keep policy")};
}

// The plural s is dropped only when cardCount is 1, so 0 and 2 both read "cards".
PolicyConfirmation clearLibraryConfirmation(int cardCount)
{
    return {QStringLiteral("Clear the full policy library?"),
            QStringLiteral("This will remove all ") + groupedLocale(cardCount) + QStringLiteral(" stored policy card")
                + (cardCount == 1 ? QString() : QStringLiteral("s"))
                + QStringLiteral(" from Smart Policy Routing on this device. This cannot be undone unless you re-import "
                                 "them or restore a config snapshot."),
            QStringLiteral("Clear policy library"), QStringLiteral("Keep policies")};
}

// The plural follows totalPages: (3, 4) gives "PDF text imported from 3/4 pages." and (1, 1) gives
// "PDF text imported from 1/1 page."
QString pdfImportNotice(int pagesWithText, int totalPages)
{
    return QStringLiteral("PDF text imported from %1/%2 page%3.")
        .arg(pagesWithText)
        .arg(totalPages)
        .arg(totalPages == 1 ? QString() : QStringLiteral("s"));
}

// m_alive is created before reload runs, because reload starts the conflict coroutine that copies
// it.
PolicyLibrary::PolicyLibrary(AppContext &ctx, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_network(network)
    , m_sourceMode(policysource::manual)
    , m_alive(std::make_shared<bool>(true))
{
    reload();
}

// Coroutines hold their own copy of the flag, so after destruction they see false and return
// before using members.
PolicyLibrary::~PolicyLibrary() { *m_alive = false; }

// Replaces all state from the store and drops the router. stampNow then restamps and stores the
// cards for the current scope, before conflicts are scheduled and the three signals fire.
void PolicyLibrary::reload()
{
    SettingsStore &store = *m_ctx.store;
    m_library = parsePolicyLibrary(store.readText(key::policyLibrary));
    m_packText = store.readText(key::policyText);
    m_policyUrl = store.readText(key::policyUrl);
    m_routingEnabled = readPolicyRoutingEnabled(store);
    m_maxInjected = readPolicyMaxInjected(store);
    m_scope = policyScopeFromStore(store);
    m_router.reset();
    stampNow();
    refreshConflicts();
    emit packChanged();
    emit routingChanged();
    emit libraryChanged();
}

// ---- state helpers ----------------------------------------------------------------------

bool PolicyLibrary::canAddPackToLibrary() const { return !isBlank(m_packText); }

QString PolicyLibrary::nowIso() const { return isoUtcMs(m_ctx.now()); }

// Emits only on a change, so clearing with an empty string is silent when no error was shown.
void PolicyLibrary::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit errorChanged(text);
}

// Without an event sink nothing is logged. Otherwise each event gets the trimmed workspace id,
// replacing any workspaceId already in details.
void PolicyLibrary::logEvent(const QString &action, QJsonObject details)
{
    if (!m_ctx.events)
        return;
    details.insert(QStringLiteral("workspaceId"), jsTrim(m_ctx.store->readText(key::workspaceId)));
    m_ctx.events->logEvent(QStringLiteral("admin"), action, details);
}

// The full failure path: the error line, a danger notice with the "Uh oh" prefix, and an admin
// event naming the file and the message.
void PolicyLibrary::fail(const QString &message, const QString &event, const QString &fileName)
{
    setError(message);
    emit notify(QStringLiteral("Uh oh \u2014 ") + message, kDanger);
    logEvent(event, {{QStringLiteral("fileName"), fileName}, {QStringLiteral("message"), message}});
}

// An installed m_confirm hook takes precedence. Without it, and without a prompt service, the
// answer is false, so the destructive action is declined.
bool PolicyLibrary::confirm(const PolicyConfirmation &c)
{
    if (m_confirm)
        return m_confirm(c);
    return m_ctx.prompts && m_ctx.prompts->confirm(c.title, c.body);
}

// Only StoreError is caught. The return value lets callers hold back success notices.
bool PolicyLibrary::storeLibrary(const QJsonArray &library)
{
    try {
        m_ctx.store->writeText(key::policyLibrary, policyLibraryJson(library));
        return true;
    } catch (const StoreError &e) {
        // The change stays in this session so nothing typed or imported is
        // lost on the spot; the next change tries the write again.
        const QString message = QStringLiteral("The policy library could not be saved on this device (")
            + QString::fromUtf8(e.what()) + QStringLiteral("). Your change is kept until the app closes.");
        setError(message);
        emit notify(QStringLiteral("Uh oh \u2014 ") + message, kDanger);
        return false;
    }
}

// Non-object entries are dropped and at most kPolicyLibraryCap cards are kept, so [card, 5, card]
// becomes two cards. The new list replaces m_library even when the write fails; the result reports
// only whether it was stored.
bool PolicyLibrary::libraryUpdated(const QJsonArray &library)
{
    QJsonArray next;
    for (qsizetype i = 0; i < library.size() && next.size() < kPolicyLibraryCap; ++i)
        if (library.at(i).isObject())
            next.append(library.at(i));
    if (!m_stampHeld && !next.isEmpty()) {
        StampedPolicyLibrary stamped = stampPolicyLibrary(next, m_scope, nowIso());
        if (stamped.changed)
            next = std::move(stamped.library);
    }
    m_library = next;
    const bool stored = storeLibrary(m_library);
    m_router.reset();
    refreshConflicts();
    emit libraryChanged();
    return stored;
}

// Does nothing while stamping is held, for an empty library, or when the stamps already match the
// scope. A failed store still leaves the restamped cards in memory.
void PolicyLibrary::stampNow()
{
    if (m_stampHeld || m_library.isEmpty())
        return;
    StampedPolicyLibrary stamped = stampPolicyLibrary(m_library, m_scope, nowIso());
    if (!stamped.changed)
        return;
    m_library = std::move(stamped.library);
    storeLibrary(m_library);
    m_router.reset();
    refreshConflicts();
    emit libraryChanged();
}

// Text and URL are written in one try, so if the text write throws, the URL write is not
// attempted. The failure sets only the error line, with no notice.
void PolicyLibrary::storePack()
{
    try {
        m_ctx.store->writeText(key::policyText, m_packText);
        m_ctx.store->writeText(key::policyUrl, m_policyUrl);
    } catch (const StoreError &e) {
        setError(QStringLiteral("The Policy Pack could not be saved on this device (") + QString::fromUtf8(e.what())
                 + QStringLiteral(")."));
    }
}

// ---- conflicts ------------------------------------------------------------------------

void PolicyLibrary::refreshConflicts()
{
    // Each call takes a new sequence number, which makes any earlier computation still running
    // stale.
    const quint64 seq = ++m_conflictSeq;
    launch(computeConflicts(seq));
}

// Works on a copy of the library taken at launch, so later edits do not change what the worker
// sees.
QCoro::Task<> PolicyLibrary::computeConflicts(quint64 seq)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QJsonArray library = m_library;
    auto work = runInBackground([library] { return detectPolicyConflicts(library); });
    QList<PolicyConflict> conflicts = co_await work;
    // The alive check comes first, because m_conflictSeq belongs to an object that may be
    // destroyed. The result is also dropped when a newer sequence exists, or when currentConflicts
    // already computed this one synchronously.
    if (!*alive || seq != m_conflictSeq || m_conflictDone == seq)
        co_return; // a newer library is on its way, or the answer was computed here already
    m_conflicts = std::move(conflicts);
    m_conflictDone = seq;
    emit conflictsChanged();
}

const QList<PolicyConflict> &PolicyLibrary::currentConflicts()
{
    // When the background answer for the current sequence has not landed, it is computed here on
    // the calling thread and marked done, so the late background answer is discarded.
    if (m_conflictDone != m_conflictSeq) {
        m_conflicts = detectPolicyConflicts(m_library);
        m_conflictDone = m_conflictSeq;
        emit conflictsChanged();
    }
    return m_conflicts;
}

// ---- edits -----------------------------------------------------------------------------

void PolicyLibrary::setPackText(const QString &text)
{
    // Typing into the pack makes its source manual again, whatever imports built it.
    m_packText = text;
    m_sourceMode = policysource::manual;
    storePack();
    emit packChanged();
}

void PolicyLibrary::setPolicyUrl(const QString &url)
{
    m_policyUrl = url;
    storePack();
    emit packChanged();
}

void PolicyLibrary::setRoutingEnabled(bool on)
{
    // The in-memory value and the signal change even when the store write fails.
    m_routingEnabled = on;
    try {
        writePolicyRoutingEnabled(*m_ctx.store, on);
    } catch (const StoreError &e) {
        setError(QString::fromUtf8(e.what()));
    }
    emit routingChanged();
}

void PolicyLibrary::setMaxInjected(int maximum)
{
    // The value is first passed through effectivePolicyMaxInjected, and that result is both kept
    // and stored.
    m_maxInjected = effectivePolicyMaxInjected(maximum);
    try {
        writePolicyMaxInjected(*m_ctx.store, m_maxInjected);
    } catch (const StoreError &e) {
        setError(QString::fromUtf8(e.what()));
    }
    emit routingChanged();
}

void PolicyLibrary::setScope(const PolicyScope &scope)
{
    m_scope = scope;
    // The router is dropped even when stampNow changes nothing, since card eligibility depends on
    // the scope.
    m_router.reset();
    stampNow();
}

void PolicyLibrary::holdStamping(bool hold)
{
    m_stampHeld = hold;
    // Releasing the hold catches up on the stamping that was skipped while it was held.
    if (!hold)
        stampNow();
}

// The stored flag from libraryUpdated is not passed on.
void PolicyLibrary::replaceLibrary(const QJsonArray &library) { libraryUpdated(library); }

// ---- actions ---------------------------------------------------------------------------

bool PolicyLibrary::finishCard(const QJsonObject &card)
{
    // When the store refused the library, its error stands alone: no
    // success notice on top of it.
    if (!libraryUpdated(prependPolicyCard(m_library, card)))
        return false;
    // Reached only after a successful store; the event records the title, category, source and
    // text length.
    const QString title = policyDisplayTitle(card);
    emit notify(QStringLiteral("Policy card added: ") + title, kSuccess);
    logEvent(QStringLiteral("policy_card_added"),
             {{QStringLiteral("title"), title},
              {QStringLiteral("category"), card.value(QLatin1String("category"))},
              {QStringLiteral("source"), card.value(QLatin1String("source"))},
              {QStringLiteral("chars"), double(card.value(QLatin1String("text")).toString().size())}});
    return true;
}

bool PolicyLibrary::createCard(const QString &text, const QString &source, const QString &fileName)
{
    const std::optional<QJsonObject> card = buildPolicyCard(text, source, fileName, newUuid(), nowIso());
    // When buildPolicyCard yields no card, only the error line is set and nothing is stored.
    if (!card) {
        setError(kAddPolicyTextFirst);
        return false;
    }
    return finishCard(*card);
}

bool PolicyLibrary::appendToPolicyPack(const QString &text, const QString &label)
{
    // Both texts are normalised; empty incoming text leaves the pack as it was and returns false.
    const QString incoming = normalizePolicyText(text);
    if (incoming.isEmpty())
        return false;
    const QString current = normalizePolicyText(m_packText);
    // The first text replaces an empty pack without a header; later texts follow a blank line and
    // a header line. Pack "A" plus "B" labelled refunds.pdf gives "A", a blank line, "---
    // refunds.pdf • <local time> ---", then "B".
    m_packText = current.isEmpty() ? incoming
                                   : current + QStringLiteral("\n\n--- ") + label + QStringLiteral(" \u2022 ")
            + localDateTimeText(m_ctx.now()) + QStringLiteral(" ---\n") + incoming;
    // Any append marks the pack as stacked from files; fetchKnowledgeBase replaces this with
    // urlStack afterwards.
    m_sourceMode = policysource::fileStack;
    storePack();
    emit packChanged();
    return true;
}

QCoro::Task<> PolicyLibrary::importPackFile(QString path)
{
    setError(QString());
    const QString name = nameOf(path);
    // The extension is checked on the UI thread, so an unsupported file never reaches the worker.
    if (policyFileKind(name) == PolicyFileKind::Unsupported) {
        setError(kPackExtensionError);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // The worker catches PolicyImportError and std::exception itself and captures only the path by
    // value.
    auto work = runInBackground([path] {
        PreparedPack out;
        try {
            out.file = preparePolicyFile(path);
        } catch (const PolicyImportError &e) {
            out.failure = e.message();
            out.imageOnly = out.failure == kImageOnlyPdfError;
        } catch (const std::exception &e) {
            out.failure = QString::fromUtf8(e.what());
            out.failed = true;
        }
        if (!out.failure.isEmpty())
            out.failed = true;
        return out;
    });
    const PreparedPack prepared = co_await work;
    // After the await the object may be gone, so this check precedes any member use.
    if (!*alive)
        co_return;
    if (prepared.imageOnly) {
        setError(kImageOnlyPdfError);
        co_return;
    }
    const PreparedPolicyFile &file = prepared.file;
    // A result of kind Unsupported is treated like a failure, with a generic message when none was
    // given.
    if (prepared.failed || file.kind == PolicyFileKind::Unsupported) {
        fail(prepared.failure.isEmpty() ? QStringLiteral("Policy import failed.") : prepared.failure,
             QStringLiteral("policy_import_failed"), name);
        co_return;
    }
    switch (file.kind) {
    case PolicyFileKind::Pdf:
        appendToPolicyPack(file.text, name.isEmpty() ? QStringLiteral("PDF policy import") : name);
        // The PDF notice and event report the page counts and the character count after the
        // append.
        emit notify(pdfImportNotice(file.pagesWithText, file.totalPages), kSuccess);
        logEvent(QStringLiteral("policy_pdf_import_success"),
                 {{QStringLiteral("pagesWithText"), file.pagesWithText},
                  {QStringLiteral("totalPages"), file.totalPages},
                  {QStringLiteral("chars"), double(file.text.size())}});
        break;
    case PolicyFileKind::Json:
        // Without a file name, the label tells parsed JSON apart from raw text.
        appendToPolicyPack(file.text, !name.isEmpty() ? name
                                                      : (file.jsonParsed ? QStringLiteral("JSON policy import")
                                                                         : QStringLiteral("Policy import")));
        break;
    default:
        appendToPolicyPack(file.text, name.isEmpty() ? QStringLiteral("Policy import") : name);
        break;
    }
}

QCoro::Task<> PolicyLibrary::importLibraryFiles(QStringList paths)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Files are handled one at a time, each awaited before the next. The error line is cleared per
    // file, so only the last file's error stays visible.
    for (const QString &path : std::as_const(paths)) {
        setError(QString());
        const QString name = nameOf(path);
        if (policyFileKind(name) == PolicyFileKind::Unsupported) {
            setError(kLibraryExtensionError);
            continue;
        }
        // The id and timestamp are made here on the UI thread and copied into the worker, which
        // touches no members.
        const QString id = newUuid();
        const QString now = nowIso();
        const QString cardName = name.isEmpty() ? QString(kPolicyArticle) : name;
        // Reading, extraction and the card's derivations run off the UI thread.
        auto work = runInBackground([path, id, now, cardName] {
            PreparedCard out;
            try {
                const PreparedPolicyFile file = preparePolicyFile(path);
                out.card = buildPolicyCard(file.text, policysource::libraryFile, cardName, id, now);
            } catch (const PolicyImportError &e) {
                out.failure = e.message();
                out.imageOnly = out.failure == kImageOnlyPdfError;
            } catch (const std::exception &e) {
                out.failure = QString::fromUtf8(e.what());
                // An exception with an empty what() still gets a message, so it is reported as a
                // failure rather than treated as a missing card.
                if (out.failure.isEmpty())
                    out.failure = QStringLiteral("Policy library import failed.");
            }
            return out;
        });
        const PreparedCard prepared = co_await work;
        if (!*alive)
            co_return;
        if (prepared.imageOnly) {
            setError(kImageOnlyPdfError);
            continue;
        }
        if (!prepared.failure.isEmpty()) {
            fail(prepared.failure, QStringLiteral("policy_library_import_failed"), name);
            continue;
        }
        // Extraction worked but yielded no card.
        if (!prepared.card) {
            setError(kAddPolicyTextFirst);
            continue;
        }
        finishCard(*prepared.card);
    }
    // The batch notice counts every path given, including skipped and failed ones.
    if (paths.size() > 1) {
        emit notify(QStringLiteral("%1 policy files stacked into the Smart Policy Routing library.").arg(paths.size()),
                    kSuccess);
        logEvent(QStringLiteral("policy_library_batch_import"), {{QStringLiteral("fileCount"), int(paths.size())}});
    }
}

QCoro::Task<> PolicyLibrary::fetchKnowledgeBase()
{
    setError(QString());
    const QString url = jsTrim(m_policyUrl);
    if (url.isEmpty()) {
        setError(QStringLiteral("Paste a KB URL first."));
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // m_fetching counts the fetches in flight, and packChanged lets views show it. It is lowered
    // only when the object survives the await.
    ++m_fetching;
    emit packChanged();
    QString body;
    bool failed = false;
    try {
        auto fetch = fetchKnowledgeBaseText(m_network, QUrl(url));
        // Any exception from the fetch, whatever its message, becomes the single kKbFetchFailed
        // error line.
        body = co_await fetch;
    } catch (...) {
        failed = true;
    }
    if (!*alive)
        co_return;
    --m_fetching;
    if (failed) {
        setError(kKbFetchFailed);
        emit packChanged();
        co_return;
    }
    // Only the first kKbTextChars UTF-16 units (20000) of the body are appended, labelled with the
    // URL. The source mode becomes urlStack after the append has set fileStack.
    appendToPolicyPack(body.left(kKbTextChars), url);
    m_sourceMode = policysource::urlStack;
    emit packChanged();
}

bool PolicyLibrary::addPackToLibrary()
{
    setError(QString());
    // Turns the whole pack into one card whose source is the pack's current source mode.
    return createCard(m_packText, m_sourceMode, kCurrentPolicyPack);
}

void PolicyLibrary::toggleArchived(const QString &id)
{
    QJsonArray next;
    bool found = false;
    // Every card is copied through. Each card carrying the id has its status flipped between
    // active and archived and its updatedAt refreshed; an unknown id changes nothing.
    for (const QJsonValue &v : std::as_const(m_library)) {
        QJsonObject card = v.toObject();
        if (policyField(card, QLatin1String("id")) == id) {
            found = true;
            card.insert(QStringLiteral("status"),
                        isArchivedPolicy(card) ? QString(policystatus::active) : QString(policystatus::archived));
            card.insert(QStringLiteral("updatedAt"), nowIso());
        }
        next.append(card);
    }
    if (found)
        libraryUpdated(next);
}

bool PolicyLibrary::requestRemoveCard(const QString &id)
{
    // The first card with the id supplies the title for the prompt. Declining, or an unknown id,
    // returns false.
    for (const QJsonValue &v : std::as_const(m_library)) {
        const QJsonObject card = v.toObject();
        if (policyField(card, QLatin1String("id")) != id)
            continue;
        if (!confirm(removePolicyConfirmation(card)))
            return false;
        removeCard(id);
        return true;
    }
    return false;
}

void PolicyLibrary::removeCard(const QString &id)
{
    QJsonArray next;
    // Removes every card carrying the id; when none matched, nothing is stored or signalled.
    for (const QJsonValue &v : std::as_const(m_library))
        if (policyField(v.toObject(), QLatin1String("id")) != id)
            next.append(v);
    if (next.size() != m_library.size())
        libraryUpdated(next);
}

bool PolicyLibrary::requestClearLibrary()
{
    // An empty library returns false without prompting.
    if (m_library.isEmpty() || !confirm(clearLibraryConfirmation(int(m_library.size()))))
        return false;
    clearLibrary();
    return true;
}

void PolicyLibrary::clearLibrary()
{
    // The notice and event follow only a successful store; a failed store has already shown its
    // own error.
    if (!libraryUpdated(QJsonArray()))
        return;
    emit notify(QStringLiteral("Policy library cleared."), kSuccess);
    logEvent(QStringLiteral("policy_library_cleared"), {});
}

void PolicyLibrary::clearPolicy()
{
    // Only the pack is cleared; library cards and any fetch in flight are untouched.
    m_packText.clear();
    m_policyUrl.clear();
    m_sourceMode = policysource::manual;
    storePack();
    emit packChanged();
}

bool PolicyLibrary::exportConflictReport()
{
    setError(QString());
    // Without a save service the export returns false and sets no error line.
    if (!m_ctx.fileSave)
        return false;
    // currentConflicts makes the report reflect the current library even if background detection
    // has not finished.
    const QList<PolicyConflict> &conflicts = currentConflicts();
    const QDateTime now = m_ctx.now();
    const QString report = policyConflictReport(conflicts, m_library, localDateTimeText(now));
    QString error;
    const auto saved = m_ctx.fileSave->save(policyConflictReportFileName(now), report.toUtf8(),
                                            QStringLiteral("text/plain;charset=utf-8"), &error);
    // A failure with no error text returns false and leaves the error line empty.
    if (!saved) {
        if (!error.isEmpty())
            setError(QStringLiteral("The conflict report could not be saved: ") + error);
        return false;
    }
    emit notify(QStringLiteral("Policy conflict report exported."), kSuccess);
    logEvent(QStringLiteral("policy_conflict_report_export"),
             {{QStringLiteral("conflictCount"), int(conflicts.size())},
              {QStringLiteral("activePolicies"), counts().active}});
    return true;
}

QaPolicy PolicyLibrary::qaPolicy(const QString &transcript, const QString &notes, const QString &rubricText,
                                 const QString &redFlagText, bool transcriptPrepared)
{
    QaPolicy out;
    // With routing off, routed stays default-constructed, and only the pack text, the conflicts
    // and the rubric and red-flag texts feed the context.
    if (m_routingEnabled) {
        // The router is built lazily and reused until a library or scope change resets it.
        if (!m_router) {
            // The library is kept stamped with the scope in force, except
            // while stamping is held for a field being edited.
            m_router = std::make_unique<PolicyRouter>(m_stampHeld || m_library.isEmpty()
                                                          ? eligiblePolicyCards(m_library, m_scope, nowIso())
                                                          : eligibleStampedCards(m_library, m_scope));
        }
        // A prepared transcript is joined to the notes with a blank line; otherwise
        // policyAuditText derives the text from both.
        const QString auditText = transcriptPrepared ? transcript + QStringLiteral("\n\n") + notes
                                                     : policyAuditText(transcript, notes);
        out.routed = m_router->route(auditText, m_maxInjected);
    }
    // Conflicts are reported whether or not routing is enabled.
    out.conflicts = currentConflicts();
    out.context = qaPolicyContext(out.routed, m_packText, policyConflictLines(out.conflicts), rubricText, redFlagText);
    out.facts = policyRoutingFacts(m_routingEnabled, out.routed, int(out.conflicts.size()));
    return out;
}

} // namespace qy
