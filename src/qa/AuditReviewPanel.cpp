/*
 * Manager audit-review screen: ticket and audit id fields, transcript and agent-notes editors,
 * run, clear, copy and export actions, the result grid and a collapsible raw-JSON view, all
 * mirroring a QaRun workflow. Editor changes reach QaRun through syncInputs once a 30 ms
 * single-shot timer goes quiet. QaRun's change signals flow back to refresh the widgets, and a 60
 * ms timer merges derivedChanged bursts into one refreshDerived. startRun calls flushInputs before
 * launching so the audit reads the latest text. setCompact switches the review row and the result
 * grid between a wide and a stacked layout.
 */
#include "qa/AuditReviewPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"
#include "host/Async.h"
#include "qa/QaModel.h"
#include "qa/QaRun.h"
#include "qa/QaWidgets.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "transcript/TranscriptWidgets.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

namespace qy {
namespace {

// Keystrokes closer together than this reach the workflow as one change, so
// a burst of typing in a long transcript prepares it once.
constexpr int kInputCoalesceMs = 30;
// The badge row and routing chips follow the prepared transcript.
constexpr int kDerivedCoalesceMs = 60;
// Heights for the review editors in text rows, each with a pixel minimum. The compact pair applies
// after setCompact(true).
constexpr int kReviewRows = 15;
constexpr int kReviewMinPx = 300;
constexpr int kReviewRowsCompact = 12;
constexpr int kReviewMinPxCompact = 220;
// Visible rows for each result area and for the raw JSON view.
constexpr int kResultRows = 8;
constexpr int kRawRows = 12;
// The default number of policy cards routed into one audit.
constexpr double kDefaultMaxInjected = 8;

// A plain frame whose look comes from its qyRole property.
QFrame *box(QWidget *parent, const QString &objectName)
{
    auto *f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    return f;
}

// One line per entry through resultEntryText. An empty array shows the given placeholder instead
// of a blank area.
QString listText(const QJsonArray &entries, const QString &empty)
{
    if (entries.isEmpty())
        return empty;
    QStringList lines;
    lines.reserve(entries.size());
    for (const QJsonValue &e : entries)
        lines << resultEntryText(e);
    return lines.join(QLatin1Char('\n'));
}

// Longer text keeps its first 200 characters plus an ellipsis, so a 250-character grade shows 200
// characters and "…". This keeps a long provider answer from widening the score card.
QString boundedLine(const QString &text)
{
    return text.size() > 200 ? text.left(200) + QChar(0x2026) : text;
}

} // namespace

// The sections are built first because the signal lambdas and the initial refreshes below use the
// widget pointers they set.
AuditReviewPanel::AuditReviewPanel(FrameController &frame, QaRun &qa, QWidget *parent)
    : QWidget(parent), m_frame(frame), m_qa(qa)
{
    setObjectName(QStringLiteral("managerAuditReview"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(buildIntake());
    l->addWidget(buildReview());
    l->addWidget(buildActions());
    l->addWidget(buildResults());
    l->addWidget(buildRawJson());

    // Each start restarts the countdown, so the timeout fires only once edits pause for 30 ms.
    m_inputTimer.setSingleShot(true);
    m_inputTimer.setInterval(kInputCoalesceMs);
    connect(&m_inputTimer, &QTimer::timeout, this, &AuditReviewPanel::syncInputs);
    m_derivedTimer.setSingleShot(true);
    m_derivedTimer.setInterval(kDerivedCoalesceMs);
    connect(&m_derivedTimer, &QTimer::timeout, this, &AuditReviewPanel::refreshDerived);

    // The workflow's state is the truth: the fields follow it (a cleared
    // audit empties them), and the fields hand their edits to it.
    connect(&m_qa, &QaRun::ticketIdChanged, this, [this](const QString &id) {
        // Skipping equal text stops a loop: setText emits textChanged, which calls setTicketId
        // again. It also leaves the cursor where the user put it.
        if (m_ticket->text() != id)
            m_ticket->setText(id);
    });
    connect(&m_qa, &QaRun::auditIdChanged, this, [this](const QString &id) {
        if (m_audit->text() != id)
            m_audit->setText(id);
    });
    connect(&m_qa, &QaRun::transcriptChanged, this, [this] {
        if (m_inputTimer.isActive())
            return; // the field is ahead of the workflow; it is handed over shortly
        if (m_transcript->toPlainText() != m_qa.transcript())
            m_transcript->setPlainText(m_qa.transcript());
    });
    connect(&m_qa, &QaRun::notesChanged, this, [this] {
        if (m_inputTimer.isActive())
            return;
        if (m_notes->toPlainText() != m_qa.notes())
            m_notes->setPlainText(m_qa.notes());
    });
    // The paste note shown always follows the workflow, including notes the workflow clears.
    connect(&m_qa, &QaRun::pasteNoteChanged, this, &AuditReviewPanel::setNote);
    // This only restarts the timer, so several changes within 60 ms redraw once.
    connect(&m_qa, &QaRun::derivedChanged, &m_derivedTimer, qOverload<>(&QTimer::start));
    connect(&m_qa, &QaRun::resultChanged, this, &AuditReviewPanel::refreshResult);
    connect(&m_qa, &QaRun::rawJsonChanged, this, &AuditReviewPanel::refreshRawJson);
    connect(&m_qa, &QaRun::runningChanged, this, &AuditReviewPanel::refreshButtons);
    connect(&m_qa, &QaRun::processingStateChanged, this, &AuditReviewPanel::onStateChanged);
    // The frame's busy state also controls the Run button.
    connect(&m_frame, &FrameController::changed, this, &AuditReviewPanel::refreshButtons);

    // Initial fill from the workflow. The ticket and audit fields push their text straight back,
    // which leaves values equal.
    m_ticket->setText(m_qa.ticketId());
    m_audit->setText(m_qa.auditId());
    m_transcript->setPlainText(m_qa.transcript());
    m_notes->setPlainText(m_qa.notes());
    // Filling the editors started the input timer. Stopping it keeps the loaded texts from being
    // handed back to the workflow.
    m_inputTimer.stop();
    setNote(m_qa.pasteNote());
    applySizes();
    refreshDerived();
    refreshResult();
    refreshRawJson();
    refreshButtons();
}

QWidget *AuditReviewPanel::buildIntake()
{
    auto *card = new Card(QStringLiteral("Audit Intake"),
                          QStringLiteral("Compare the original conversation against the agent note and policy pack."),
                          true, this);
    card->setObjectName(QStringLiteral("auditIntakeCard"));
    m_idGrid = new FieldGrid(card);
    m_ticket = new QLineEdit(card);
    m_ticket->setObjectName(QStringLiteral("qaTicketIdField"));
    m_ticket->setPlaceholderText(QStringLiteral("ZD-8821"));
    m_audit = new QLineEdit(card);
    m_audit->setObjectName(QStringLiteral("qaAuditIdField"));
    m_audit->setPlaceholderText(QStringLiteral("QY-20260304-AB12CD"));
    m_idGrid->addField(new Field(QStringLiteral("Ticket ID"), m_ticket, QString(), 6, card));
    m_idGrid->addField(new Field(QStringLiteral("Audit ID"), m_audit, QString(), 6, card));
    card->body()->addWidget(m_idGrid);

    // Warning box asking to confirm the ticket id before running.
    auto *check = box(card, QStringLiteral("qaTicketCheck"));
    check->setProperty("qyTone", QStringLiteral("warning"));
    auto *cl = new QVBoxLayout(check);
    cl->setContentsMargins(14, 12, 14, 12);
    cl->setSpacing(8);
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(new Pill(QStringLiteral("QA ticket check"), Tone::Warning, check));
    chipRow->addStretch();
    cl->addLayout(chipRow);
    cl->addWidget(makeLabel(QStringLiteral("Confirm the Ticket ID before running QA. If the wrong Ticket ID is entered, "
                                           "the audit may attach to the wrong case and distort team history, so treat "
                                           "this as a final case-matching step before pressing Run QA audit."),
                            "muted", check));
    card->body()->addWidget(check);

    // The id fields skip the input timer: each keystroke goes straight to the workflow.
    connect(m_ticket, &QLineEdit::textChanged, &m_qa, &QaRun::setTicketId);
    connect(m_audit, &QLineEdit::textChanged, &m_qa, &QaRun::setAuditId);
    return card;
}

QWidget *AuditReviewPanel::buildReview()
{
    auto *card = new Card(QStringLiteral("Review Workspace"),
                          QStringLiteral("Compact mode stacks the transcript and agent notes so managers can still work "
                                         "in a narrower window."),
                          false, this);
    card->setObjectName(QStringLiteral("reviewWorkspaceCard"));
    auto *row = new QWidget(card);
    // Its direction is switched by setCompact.
    m_reviewRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_reviewRow->setContentsMargins(0, 0, 0, 0);
    m_reviewRow->setSpacing(14);

    auto *left = box(row, QStringLiteral("originalTranscriptBox"));
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(14, 12, 14, 14);
    ll->setSpacing(8);
    auto *leftTitle = makeLabel(QStringLiteral("Original transcript"), "cardTitle", left);
    ll->addWidget(leftTitle);
    m_badges = new TranscriptBadgeRow(TranscriptField::Manager, QStringLiteral("qaTranscriptBadge"), left);
    // Watched so that alignNotes runs again whenever the badge row or the paste note resizes,
    // shows or hides.
    m_badges->installEventFilter(this);
    ll->addWidget(m_badges);
    m_noteLabel = makeLabel(QString(), "muted", left);
    m_noteLabel->setObjectName(QStringLiteral("qaPasteNote"));
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->hide();
    m_noteLabel->installEventFilter(this);
    ll->addWidget(m_noteLabel);
    m_transcript = new TranscriptEdit(left);
    m_transcript->setObjectName(QStringLiteral("qaTranscriptField"));
    m_transcript->setAccessibleName(QStringLiteral("Original transcript"));
    leftTitle->setBuddy(m_transcript);
    ll->addWidget(m_transcript);
    ll->addStretch(1);
    m_reviewRow->addWidget(left, 1);

    auto *right = box(row, QStringLiteral("agentNotesBox"));
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(14, 12, 14, 14);
    rl->setSpacing(8);
    auto *rightTitle = makeLabel(QStringLiteral("Agent wrap notes"), "cardTitle", right);
    rl->addWidget(rightTitle);
    // Keeps the notes level with the transcript below its badge row.
    m_badgeSpacer = new QWidget(right);
    m_badgeSpacer->setObjectName(QStringLiteral("agentNotesBadgeSpacer"));
    rl->addWidget(m_badgeSpacer);
    m_notes = new QPlainTextEdit(right);
    m_notes->setObjectName(QStringLiteral("qaNotesField"));
    m_notes->setAccessibleName(QStringLiteral("Agent wrap notes"));
    // Tab moves focus instead of inserting a tab character.
    m_notes->setTabChangesFocus(true);
    rightTitle->setBuddy(m_notes);
    rl->addWidget(m_notes);
    rl->addStretch(1);
    m_reviewRow->addWidget(right, 1);
    card->body()->addWidget(row);

    connect(m_transcript, &QPlainTextEdit::textChanged, this, [this] {
        // Typing replaces the transcript and clears a paste note; a cleaned
        // paste sets its own note right after its text lands.
        if (!m_transcript->applyingPaste() && !m_qa.pasteNote().isEmpty())
            m_qa.setPasteNote(QString());
        // Each keystroke restarts the timer, so a burst of typing is sent once.
        m_inputTimer.start();
    });
    // A cleaned paste sends its note to the workflow, which sends it back through pasteNoteChanged
    // to setNote.
    connect(m_transcript, &TranscriptEdit::pasteNote, &m_qa, &QaRun::setPasteNote);
    // Notes share the transcript's timer, so syncInputs always sends both texts together.
    connect(m_notes, &QPlainTextEdit::textChanged, &m_inputTimer, qOverload<>(&QTimer::start));
    return card;
}

QWidget *AuditReviewPanel::buildActions()
{
    auto *card = new Card(QStringLiteral("Audit Actions"),
                          QStringLiteral("Run policy-aware QA analysis, then export the report for coaching or "
                                         "compliance review."),
                          false, this);
    card->setObjectName(QStringLiteral("auditActionsCard"));
    auto *row = new QWidget(card);
    // The buttons and chips wrap onto further lines in a narrow window.
    auto *flow = new FlowLayout(row, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_run = makeButton(QStringLiteral("Run QA audit"), QStringLiteral("runQaAuditButton"), "primary", row);
    m_matchedChip = new Pill(QString(), Tone::Neutral, row);
    m_matchedChip->setObjectName(QStringLiteral("matchedPoliciesChip"));
    m_conflictChip = new Pill(QString(), Tone::Neutral, row);
    m_conflictChip->setObjectName(QStringLiteral("policyConflictsChip"));
    m_clear = makeButton(QStringLiteral("Clear audit"), QStringLiteral("clearAuditButton"), "danger", row);
    m_copy = makeButton(QStringLiteral("Copy report"), QStringLiteral("copyQaReportButton"), "success", row);
    m_export = makeButton(QStringLiteral("Export .txt"), QStringLiteral("exportQaReportButton"), nullptr, row);
    for (QWidget *w : {static_cast<QWidget *>(m_run), static_cast<QWidget *>(m_matchedChip),
                       static_cast<QWidget *>(m_conflictChip), static_cast<QWidget *>(m_clear),
                       static_cast<QWidget *>(m_copy), static_cast<QWidget *>(m_export)})
        flow->addWidget(w);
    card->body()->addWidget(row);

    connect(m_run, &QPushButton::clicked, this, &AuditReviewPanel::startRun);
    // The timer is stopped first so pending text is not sent after the clear. Clearing the editors
    // starts the timer again, so it is stopped a second time, and the now-empty texts are pushed
    // at once so the fields and the workflow agree.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_inputTimer.stop();
        m_qa.clearAudit();
        // Typed text that had not reached the workflow yet goes as well.
        m_transcript->clear();
        m_notes->clear();
        m_inputTimer.stop();
        syncInputs();
    });
    connect(m_copy, &QPushButton::clicked, &m_qa, &QaRun::copyReport);
    connect(m_export, &QPushButton::clicked, &m_qa, &QaRun::exportReport);
    return card;
}

QWidget *AuditReviewPanel::buildResults()
{
    auto *host = new QWidget(this);
    auto *hl = new QVBoxLayout(host);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);

    // Placeholder card shown instead of the grid while there is no result.
    m_noResult = new Card(QStringLiteral("QA Results"),
                          QStringLiteral("Run an audit to view score, missing steps, compliance flags, risk markers, "
                                         "and coaching guidance."),
                          false, host);
    m_noResult->setObjectName(QStringLiteral("qaResultsEmpty"));
    m_noResult->body()->addWidget(makeLabel(QStringLiteral("No audit has been run yet."), "muted", m_noResult));
    hl->addWidget(m_noResult);

    m_resultGrid = new QWidget(host);
    m_resultGrid->setObjectName(QStringLiteral("qaResultGrid"));
    auto *grid = new QGridLayout(m_resultGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(14);

    auto *score = box(m_resultGrid, QStringLiteral("qaScoreCard"));
    auto *sl = new QVBoxLayout(score);
    sl->setContentsMargins(16, 14, 16, 16);
    sl->setSpacing(8);
    sl->addWidget(makeLabel(QStringLiteral("QA SCORE"), "metricLabel", score));
    m_scoreValue = makeLabel(QString(), "brand", score);
    m_scoreValue->setObjectName(QStringLiteral("qaScoreValue"));
    m_scoreValue->setTextFormat(Qt::PlainText);
    sl->addWidget(m_scoreValue);
    m_gradeLine = makeLabel(QString(), "muted", score);
    m_gradeLine->setObjectName(QStringLiteral("qaGradeLine"));
    // Plain text: the grade comes from the provider's answer.
    m_gradeLine->setTextFormat(Qt::PlainText);
    sl->addWidget(m_gradeLine);
    m_confidenceLine = makeLabel(QString(), "muted", score);
    m_confidenceLine->setObjectName(QStringLiteral("qaConfidenceLine"));
    m_confidenceLine->setTextFormat(Qt::PlainText);
    sl->addWidget(m_confidenceLine);
    sl->addStretch();
    // Cell 0 is the score. Cells 1–5 follow the table below, whose order also gives the
    // m_resultAreas indices 0–4 that refreshResult fills.
    m_cells[0] = score;

    const struct
    {
        const char *title, *hint, *name;
    } cells[] = {
        {"Enterprise Escalation Timeline",
         "Timestamp-based escalation delay detection from transcript evidence. No timestamps means the delay is marked "
         "as not enough evidence.",
         "qaTimelineText"},
        {"Missing Steps", nullptr, "qaMissingStepsText"},
        {"Compliance Flags", nullptr, "qaComplianceFlagsText"},
        {"Risk Flags", nullptr, "qaRiskFlagsText"},
        {"Coaching Notes", nullptr, "qaCoachingNotesText"},
    };
    // Each cell's box is named after its area plus "Box"; the area itself takes the name.
    for (size_t i = 0; i < std::size(cells); ++i) {
        const QString title = QString::fromUtf8(cells[i].title);
        auto *cell = box(m_resultGrid, QLatin1String(cells[i].name) + QStringLiteral("Box"));
        auto *cl = new QVBoxLayout(cell);
        cl->setContentsMargins(14, 12, 14, 14);
        cl->setSpacing(6);
        auto *t = makeLabel(title, "cardTitle", cell);
        cl->addWidget(t);
        if (cells[i].hint)
            cl->addWidget(makeLabel(QString::fromUtf8(cells[i].hint), "hint", cell));
        auto *area = readOnlyArea(QLatin1String(cells[i].name), title, kResultRows, cell);
        t->setBuddy(area);
        cl->addWidget(area);
        cl->addStretch();
        m_resultAreas[i] = area;
        m_cells[i + 1] = cell;
    }
    hl->addWidget(m_resultGrid);
    return host;
}

QWidget *AuditReviewPanel::buildRawJson()
{
    // The content is built only when the panel opens. Until then m_copyRaw, m_clearRaw and
    // m_rawText stay null, which refreshRawJson checks.
    m_raw = new CollapsiblePanel(QStringLiteral("Raw QA JSON"),
                                 QStringLiteral("Useful for debugging prompt behavior or mapping into structured exports "
                                                "later."),
                                 [this] {
                                     auto *content = new QWidget;
                                     auto *l = new QVBoxLayout(content);
                                     l->setContentsMargins(0, 4, 0, 0);
                                     l->setSpacing(10);
                                     auto *row = new QWidget(content);
                                     auto *flow = new FlowLayout(row, 10, 10);
                                     flow->setContentsMargins(0, 0, 0, 0);
                                     m_copyRaw = makeButton(QStringLiteral("Copy RAW JSON"),
                                                            QStringLiteral("copyRawQaJsonButton"), "success", row);
                                     m_clearRaw = makeButton(QStringLiteral("Clear RAW JSON"),
                                                             QStringLiteral("clearRawQaJsonButton"), "danger", row);
                                     flow->addWidget(m_copyRaw);
                                     flow->addWidget(m_clearRaw);
                                     flow->addWidget(new Pill(QStringLiteral("Auto-clears on new QA run or Clear audit"),
                                                              Tone::Neutral, row));
                                     l->addWidget(row);
                                     m_rawText = readOnlyArea(QStringLiteral("rawQaJsonText"),
                                                              QStringLiteral("Raw QA JSON"), kRawRows, content);
                                     m_rawText->setPlaceholderText(QStringLiteral("QA JSON will appear here..."));
                                     // JSON reads best in the theme's fixed-width face.
                                     m_rawText->setStyleSheet(QStringLiteral(
                                         "font-family: \"DejaVu Sans Mono\", monospace; font-size: 12px;"));
                                     setTextRows(m_rawText, kRawRows);
                                     l->addWidget(m_rawText);
                                     connect(m_copyRaw, &QPushButton::clicked, &m_qa, &QaRun::copyRawJson);
                                     connect(m_clearRaw, &QPushButton::clicked, &m_qa, &QaRun::clearRawJson);
                                     // Fills the new content with the workflow's current JSON.
                                     refreshRawJson();
                                     return content;
                                 },
                                 this);
    m_raw->setObjectName(QStringLiteral("rawQaJsonPanel"));
    // The open or closed state is stored under managerRawQaJsonOpen and starts closed. Store
    // errors are shown through the frame.
    bindPanelState(m_raw, *m_frame.context().store, key::managerRawQaJsonOpen, false,
                   [this](const QString &text) { m_frame.showError(text); });
    return m_raw;
}

bool AuditReviewPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Reacts only to these two widgets. The event is still passed on unchanged.
    if ((watched == m_badges || watched == m_noteLabel)
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        alignNotes();
    return QWidget::eventFilter(watched, event);
}

void AuditReviewPanel::alignNotes()
{
    // The notes start level with the transcript: the empty row beside the
    // badge row takes the paste note's room as well while it is shown.
    const int spacing = static_cast<QBoxLayout *>(m_noteLabel->parentWidget()->layout())->spacing();
    // For example, a 24 px badge row, an 18 px shown note and spacing 8 give a 50 px spacer. With
    // the note hidden the spacer is 24 px.
    const int h = m_badges->height() + (!m_noteLabel->isHidden() ? m_noteLabel->height() + spacing : 0);
    // The height is set only when it differs, so the spacer's own layout pass does not set it
    // again.
    if (m_badgeSpacer->height() != h)
        m_badgeSpacer->setFixedHeight(h);
}

QString AuditReviewPanel::pasteNote() const { return m_qa.pasteNote(); }

QStringList AuditReviewPanel::badgeTexts() const { return m_badges->texts(); }

// Sends pending edits now instead of waiting for the timer. Does nothing when none are pending.
void AuditReviewPanel::flushInputs()
{
    if (m_inputTimer.isActive()) {
        m_inputTimer.stop();
        syncInputs();
    }
}

// Both texts are sent each time, whichever one changed.
void AuditReviewPanel::syncInputs()
{
    m_qa.setTranscript(m_transcript->toPlainText());
    m_qa.setNotes(m_notes->toPlainText());
}

void AuditReviewPanel::setNote(const QString &note)
{
    m_noteLabel->setText(note);
    // Showing or hiding the note reaches alignNotes through the event filter.
    m_noteLabel->setVisible(!note.isEmpty());
}

void AuditReviewPanel::refreshDerived()
{
    // Also called directly, so a pending timer is stopped to avoid a second redraw.
    m_derivedTimer.stop();
    m_badges->setResults(m_qa.compression(), m_qa.cleanup());
    const QaPolicyContext &policy = m_qa.policyContext();
    // A stored value that is 0 or not finite falls back to 8. A stored "12" shows "3 / 12" and "0"
    // shows "3 / 8".
    const double stored = toJsNumber(QStringView(m_frame.context().store->readText(key::policyMaxInjected)));
    const double max = std::isfinite(stored) && stored != 0 ? stored : kDefaultMaxInjected;
    // The matched chip is hidden while routing is off. The conflict chip is always shown.
    m_matchedChip->setVisible(policy.routingEnabled);
    m_matchedChip->setPillText(QStringLiteral("Matched policies • %1 / %2")
                                   .arg(QString::number(policy.matchedPolicyCount), jsNumberText(max)));
    // Zero matched policies shows a warning tone.
    m_matchedChip->setTone(policy.matchedPolicyCount > 0 ? Tone::Success : Tone::Warning);
    m_conflictChip->setPillText(QStringLiteral("Policy conflicts • %1").arg(policy.conflictCount));
    m_conflictChip->setTone(policy.conflictCount > 0 ? Tone::Warning : Tone::Neutral);
}

void AuditReviewPanel::refreshButtons()
{
    // Run is disabled while the workflow runs or the frame is busy. Copy and export depend only on
    // having a result.
    const bool busy = m_qa.isRunning() || m_frame.busy();
    const QString label = busy ? QStringLiteral("Running...") : QStringLiteral("Run QA audit");
    m_run->setText(label);
    m_run->setAccessibleName(label);
    m_run->setEnabled(!busy);
    m_copy->setEnabled(m_qa.hasResult());
    m_export->setEnabled(m_qa.hasResult());
}

void AuditReviewPanel::refreshResult()
{
    const auto &result = m_qa.result();
    // Exactly one of the placeholder and the grid is visible.
    m_noResult->setVisible(!result);
    m_resultGrid->setVisible(bool(result));
    // hasResult changes together with the result, so the buttons are refreshed here as well.
    refreshButtons();
    if (!result) {
        // With no result only the text areas are emptied. The score labels keep their text but are
        // hidden with the grid.
        for (QPlainTextEdit *area : m_resultAreas)
            area->clear();
        return;
    }
    const QJsonObject &r = *result;
    // The score is not shortened, unlike the grade and confidence lines.
    m_scoreValue->setText(resultEntryText(r.value(QLatin1String("qa_score"))) + QStringLiteral(" / 100"));
    m_gradeLine->setText(QStringLiteral("Grade: ") + boundedLine(resultEntryText(r.value(QLatin1String("grade")))));
    // The accessible name carries the full grade, not the shortened one.
    m_gradeLine->setAccessibleName(QStringLiteral("Grade: ") + resultEntryText(r.value(QLatin1String("grade"))));
    m_confidenceLine->setText(QStringLiteral("Confidence: ")
                              + boundedLine(resultEntryText(r.value(QLatin1String("confidence")))));
    // Findings sit under enterprise_escalation_timeline.findings. A missing level gives an empty
    // array, which shows the placeholder.
    const QJsonArray findings = r.value(QLatin1String("enterprise_escalation_timeline"))
                                    .toObject()
                                    .value(QLatin1String("findings"))
                                    .toArray();
    setBoundedText(m_resultAreas[0], listText(findings, QStringLiteral("No escalation timeline detected.")));
    // The order matches m_resultAreas 1–4 and the cell table in buildResults.
    const char *fields[] = {"missing_steps", "compliance_flags", "risk_flags", "coaching_notes"};
    for (size_t i = 0; i < std::size(fields); ++i)
        setBoundedText(m_resultAreas[i + 1], listText(resultList(r, QLatin1String(fields[i])), QStringLiteral("None")));
}

void AuditReviewPanel::refreshRawJson()
{
    // The header badge is updated even while the panel is closed. The content parts are updated
    // only after it has been opened.
    const bool ready = !isBlank(m_qa.rawJson());
    m_raw->setBadge(ready ? QStringLiteral("Ready") : QStringLiteral("Empty"), ready ? Tone::Success : Tone::Neutral);
    if (!m_rawText)
        return;
    setBoundedText(m_rawText, m_qa.rawJson());
    m_copyRaw->setEnabled(ready);
    m_clearRaw->setEnabled(ready);
}

void AuditReviewPanel::onStateChanged(const QString &state)
{
    refreshButtons();
    // The header logo follows the audit's processing state.
    m_frame.showProcessingState(state);
}

void AuditReviewPanel::startRun()
{
    // Flushing first makes the audit run on what was just typed, not on text up to 30 ms old.
    flushInputs();
    launch(m_qa.runQaAudit());
}

void AuditReviewPanel::applySizes()
{
    const int rows = m_compact ? kReviewRowsCompact : kReviewRows;
    const int minPx = m_compact ? kReviewMinPxCompact : kReviewMinPx;
    setTextRows(m_transcript, rows, minPx);
    setTextRows(m_notes, rows, minPx);
}

void AuditReviewPanel::setCompact(bool compact)
{
    m_compact = compact;
    m_idGrid->setCompact(compact);
    // Compact mode stacks the transcript above the notes.
    m_reviewRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // In the stacked layout the notes need no room for the badge row.
    m_badgeSpacer->setVisible(!compact);
    applySizes();
    // The cells are removed and re-added in row order. Three columns put score, timeline and
    // missing steps on row 0 and the three flag and coaching cells on row 1. One column stacks all
    // six.
    auto *grid = static_cast<QGridLayout *>(m_resultGrid->layout());
    for (QWidget *cell : m_cells)
        grid->removeWidget(cell);
    const int columns = compact ? 1 : 3;
    for (int i = 0; i < int(m_cells.size()); ++i)
        grid->addWidget(m_cells[size_t(i)], i / columns, i % columns);
    // Columns left unused after switching from three to one get no stretch, so they take no width.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, c < columns ? 1 : 0);
}

} // namespace qy
