#include "screens/AgentScreen.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "counters/PeriodKeys.h"
#include "counters/WeeklyCount.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"
#include "frame/Theme.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "host/Async.h"
#include "reporting/UsageLedgerService.h"
#include "store/FeatureFlags.h"
#include "store/SettingsKeys.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"
#include "wrap/GenerateWrap.h"
#include "wrap/OutputGuards.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include <optional>

namespace qy {
namespace {

constexpr int kTranscriptRows = 16;
constexpr int kTranscriptRowsCompact = 12;
// Keystrokes arriving closer together than this are handed to the workflow
// as one change, so a burst of typing in a very long transcript runs the
// paste cleanup and compression once instead of once per key.
constexpr int kDerivedCoalesceMs = 30;
// How long "Copy ticket format" reads "Copied" after a successful copy.
constexpr int kCopiedMs = 1500;
// Below this width the step cards stack instead of wrapping a word a line.
constexpr int kStepsRowMinWidth = 540;
// Below this width the transcript and the output stack.
constexpr int kSurfaceRowMinWidth = 760;
// Below this width the intake box puts its badges under its title.
constexpr int kIntakeHeadRowMinWidth = 440;

const QString kSnapshotTitle = QStringLiteral("Agent Status Snapshot");
const QString kSnapshotHint = QStringLiteral(
    "Weekly wrap activity, QA counters and the active configuration version for this device at a glance.");

QFrame *box(QWidget *parent, const QString &objectName)
{
    auto *f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    return f;
}

int rowsHeight(const QPlainTextEdit *edit, int rows)
{
    // Rows of text plus the document margin, the style's padding and border.
    const int doc = int(edit->document()->documentMargin() * 2);
    return edit->fontMetrics().lineSpacing() * rows + doc + 2 * 8 + 2;
}

void setRows(QPlainTextEdit *edit, int rows)
{
    const int h = rowsHeight(edit, rows);
    edit->setMinimumHeight(h);
    edit->setMaximumHeight(h);
}

} // namespace

// ---------------------------------------------------------------- AgentScreen
AgentScreen::AgentScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent), m_flow(new GenerateWrap(frame.context(), this))
{
    setObjectName(QStringLiteral("agentScreen"));
    GenerateWrapHooks hooks;
    hooks.showError = [this](const QString &text) { m_frame.showError(text); };
    hooks.setBusy = [this](bool on) { m_frame.setBusy(on); };
    hooks.setLastDuration = [this](qint64 ms) { m_frame.setLastDuration(ms); };
    hooks.recordUsage = [this](int seconds) {
        if (UsageLedgerService *usage = m_frame.context().usage)
            usage->recordWrap(seconds);
    };
    m_flow->setHooks(std::move(hooks));

    m_derivedTimer.setSingleShot(true);
    m_derivedTimer.setInterval(kDerivedCoalesceMs);
    connect(&m_derivedTimer, &QTimer::timeout, this, &AgentScreen::syncTranscript);

    // The work comes first: the case and its actions beside the work
    // surface (one column in the compact layout), so the ticket id, the
    // Generate button and the transcript are in the first view. The status
    // snapshot follows the work.
    auto *main = new QWidget(this);
    main->setObjectName(QStringLiteral("agentWorkArea"));
    m_mainRow = new QBoxLayout(QBoxLayout::LeftToRight, main);
    m_mainRow->setContentsMargins(0, 0, 0, 0);
    m_mainRow->setSpacing(16);
    auto *top = new QWidget(main);
    m_topRow = new QBoxLayout(QBoxLayout::TopToBottom, top);
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(16);
    m_topRow->addWidget(buildCaseMetadata(), 0);
    m_topRow->addWidget(buildOutputActions(), 0);
    m_topRow->addStretch(1);
    m_mainRow->addWidget(top, 2);
    m_mainRow->addWidget(buildWorkSurface(), 3);
    m_sections->addWidget(main);
    if (QWidget *snapshot = buildSnapshot())
        m_sections->addWidget(snapshot);
    m_sections->addWidget(buildKioskCard());
    m_sections->addStretch();

    connect(m_flow, &GenerateWrap::ticketIdChanged, this, [this](const QString &id) {
        if (m_ticket->text() != id)
            m_ticket->setText(id);
        updateButtons();
    });
    connect(m_flow, &GenerateWrap::auditIdChanged, m_audit, &QLineEdit::setText);
    connect(m_flow, &GenerateWrap::wrapChanged, this, [this](const QString &wrap) {
        m_output->setPlainText(wrap);
        updateButtons();
    });
    connect(m_flow, &GenerateWrap::transcriptCleared, this, [this] {
        m_derivedTimer.stop();
        m_transcript->clear();
        setNote(QString());
        syncTranscript();
    });
    connect(m_flow, &GenerateWrap::processingStateChanged, this, &AgentScreen::onStateChanged);
    connect(m_flow, &GenerateWrap::countersChanged, this, &AgentScreen::updateCounters);
    connect(&m_frame, &FrameController::changed, this, &AgentScreen::updateFrameBound);
    connect(&m_frame, &FrameController::featureFlagsChanged, this, &AgentScreen::updateFeatures);
    connect(&m_frame, &FrameController::appearanceChanged, this, &AgentScreen::updateNoteColour);
    if (AppContext &ctx = m_frame.context(); ctx.providerConfig)
        connect(ctx.providerConfig, &ProviderConfigController::changed, this, &AgentScreen::updateFrameBound);

    setCompact(m_frame.compact());
    syncTranscript();
    updateCounters();
    updateFrameBound();
    updateNoteColour();
}

AgentScreen::~AgentScreen()
{
    // The action row may be pinned outside this screen; it goes with it.
    if (m_actionRow && !isAncestorOf(m_actionRow))
        delete m_actionRow;
}

QBoxLayout *AgentScreen::errorSlot() const { return m_errorSlot; }

QWidget *AgentScreen::pinnableActions() const { return m_actionRow; }

void AgentScreen::takeBackPinnableActions()
{
    if (!m_actionRow || m_actionsBody->indexOf(m_actionRow) >= 0)
        return;
    m_actionRow->setParent(m_actionsCard);
    m_actionsBody->insertWidget(0, m_actionRow);
    m_actionRow->show();
}

QWidget *AgentScreen::buildSnapshot()
{
    SettingsStore *store = m_frame.context().store;
    // Built always and shown while the `analyticsStrip` flag is on, so a
    // changed flag applies at once (see updateFeatures).
    m_snapshot = new CollapsiblePanel(kSnapshotTitle, kSnapshotHint, [this] {
        auto *content = new QWidget;
        m_metricGrid = new QGridLayout(content);
        m_metricGrid->setContentsMargins(0, 4, 0, 0);
        m_metricGrid->setSpacing(12);
        const std::array<QString, 4> labels = {QStringLiteral("Wraps generated this week"), QStringLiteral("QA runs"),
                                               QStringLiteral("Team QA score"), QStringLiteral("Config version")};
        for (int i = 0; i < 4; ++i) {
            auto *card = new MetricCard(labels[size_t(i)], QString(), QString(), Tone::Neutral, content);
            card->setObjectName(QStringLiteral("agentMetric%1").arg(i + 1));
            m_metrics[size_t(i)] = card;
        }
        placeMetrics();
        updateCounters();
        return content;
    }, this);
    m_snapshot->setObjectName(QStringLiteral("agentStatusSnapshot"));
    connect(m_snapshot, &CollapsiblePanel::toggleRequested, this, [this, store](bool open) {
        m_snapshot->setOpen(open);
        updateCounters();
        try {
            store->writeFlag(key::agentOverviewOpen, open);
        } catch (const StoreError &e) {
            m_frame.showError(QString::fromUtf8(e.what()));
        }
    });
    m_snapshot->setOpen(store->readFlagDefault(key::agentOverviewOpen, true));
    m_snapshot->setVisible(m_frame.featureFlags().analyticsStrip);
    return m_snapshot;
}

QWidget *AgentScreen::buildCaseMetadata()
{
    auto *card = new Card(QStringLiteral("Case Metadata"),
                          QStringLiteral("Tie every generated wrap to the correct ticket and audit trail."), true, this);
    card->setObjectName(QStringLiteral("caseMetadataCard"));
    m_caseCard = card;
    m_caseGrid = new FieldGrid(card);
    m_ticket = new QLineEdit(card);
    m_ticket->setObjectName(QStringLiteral("ticketIdField"));
    m_ticket->setPlaceholderText(QStringLiteral("ZD-8821 or INC0012345"));
    m_ticket->setText(m_flow->ticketId());
    m_caseGrid->addField(new Field(QStringLiteral("Ticket ID"), m_ticket,
                                   QStringLiteral("Required for generation and downstream audit traceability."), 6,
                                   card));
    m_audit = new QLineEdit(card);
    m_audit->setObjectName(QStringLiteral("auditIdField"));
    m_audit->setReadOnly(true);
    m_audit->setText(m_flow->auditId());
    m_caseGrid->addField(new Field(QStringLiteral("Quill Audit ID"), m_audit,
                                   QStringLiteral("Generated locally for case-by-case traceability."), 6, card));
    card->body()->addWidget(m_caseGrid);
    // The notes, then the button; in the compact layout the button sits
    // beside the notes so the case takes fewer lines.
    m_caseFoot = new QBoxLayout(QBoxLayout::TopToBottom);
    m_caseFoot->setSpacing(10);
    auto *notes = new QVBoxLayout;
    notes->setSpacing(10);
    notes->addWidget(makeLabel(
        QStringLiteral("Case metadata stays attached to the generated wrap so every note is traceable."), "muted",
        card));
    m_customNote = makeLabel(QStringLiteral("Connect to your company’s internal AI system, middleware, or enterprise "
                                            "platform (e.g. Salesforce, Genesys, Azure, internal APIs)."),
                             "hint", card);
    m_customNote->setObjectName(QStringLiteral("customProviderNote"));
    notes->addWidget(m_customNote);
    m_caseFoot->addLayout(notes, 1);
    m_newAudit = makeButton(QStringLiteral("Generate new audit ID"), QStringLiteral("newAuditIdButton"), nullptr, card);
    m_caseFoot->addWidget(m_newAudit, 0, Qt::AlignLeft | Qt::AlignVCenter);
    card->body()->addLayout(m_caseFoot);
    card->body()->addStretch();

    connect(m_ticket, &QLineEdit::textChanged, m_flow, &GenerateWrap::setTicketId);
    connect(m_newAudit, &QPushButton::clicked, m_flow, &GenerateWrap::newAuditId);
    return card;
}

QWidget *AgentScreen::buildOutputActions()
{
    auto *card = new Card(QStringLiteral("Output Actions"), QStringLiteral("Use these after generation completes."),
                          false, this);
    card->setObjectName(QStringLiteral("outputActionsCard"));
    m_actionsCard = card;
    m_actionsBody = card->body();
    // The buttons and the error line under them form one row that the frame
    // pins under the page in the compact layout and in a small window, where
    // it stays in reach while the transcript and the output scroll.
    m_actionRow = new QWidget(card);
    m_actionRow->setObjectName(QStringLiteral("agentActionRow"));
    m_actionRow->setAccessibleName(QStringLiteral("Output Actions"));
    auto *actionLayout = new QVBoxLayout(m_actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(10); // only between the buttons and a shown error line
    auto *buttons = new QWidget(m_actionRow);
    auto *flow = new FlowLayout(buttons, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_generate = makeButton(QStringLiteral("Generate call wrap"), QStringLiteral("generateWrapButton"), "primary",
                            buttons);
    m_copy = makeButton(QStringLiteral("Copy ticket format"), QStringLiteral("copyTicketFormatButton"), "success",
                        buttons);
    m_clear = makeButton(QStringLiteral("Clear workspace"), QStringLiteral("clearWorkspaceButton"), nullptr, buttons);
    flow->addWidget(m_generate);
    flow->addWidget(m_copy);
    flow->addWidget(m_clear);
    actionLayout->addWidget(buttons);
    // The frame's error line lands here, right under the buttons, so a
    // refused or failed Generate is reported where the agent is looking.
    // A nested layout, so it takes no room while no line is shown.
    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    actionLayout->addLayout(m_errorSlot);
    card->body()->addWidget(m_actionRow);

    m_generate->setToolTip(QStringLiteral("Generate call wrap (Ctrl+Return)"));
    m_copy->setToolTip(QStringLiteral("Copy ticket format (Ctrl+Shift+C)"));
    auto *generateKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto *generateKeyPad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    auto *copyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    for (QShortcut *k : {generateKey, generateKeyPad, copyKey})
        k->setContext(Qt::WidgetWithChildrenShortcut);
    // The keys do what the buttons would, and only when the buttons could.
    auto generateByKey = [this] {
        if (m_generate->isEnabled() && m_generate->isVisible())
            m_generate->click();
    };
    connect(generateKey, &QShortcut::activated, this, generateByKey);
    connect(generateKeyPad, &QShortcut::activated, this, generateByKey);
    connect(copyKey, &QShortcut::activated, this, [this] {
        if (m_copy->isEnabled() && m_copy->isVisible())
            m_copy->click();
    });

    auto *steps = new QWidget(card);
    m_stepsRow = new QBoxLayout(QBoxLayout::LeftToRight, steps);
    m_stepsRow->setContentsMargins(0, 4, 0, 0);
    m_stepsRow->setSpacing(10);
    const struct
    {
        const char *step, *title, *text;
    } stepTexts[] = {
        {"Step 1", "Copy transcript",
         "After the call ends, copy the full conversation transcript from your phone, chat, or support system."},
        {"Step 2", "Paste below",
         "Drop it into Transcript Intake, confirm the Ticket ID, then let Quillary prepare the note."},
        {"Step 3", "Generate, copy, document",
         "Press Generate call wrap, review the output, copy the ticket format, document it, then repeat."},
    };
    int n = 0;
    for (const auto &s : stepTexts) {
        auto *f = box(steps, QStringLiteral("agentStep%1").arg(++n));
        auto *l = new QVBoxLayout(f);
        l->setContentsMargins(12, 10, 12, 12);
        l->setSpacing(4);
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        auto *stepLabel = makeLabel(QString::fromUtf8(s.step).toUpper(), "sectionHeading", f);
        stepLabel->setWordWrap(false);
        auto *titleLabel = makeLabel(QString::fromUtf8(s.title), "cardTitle", f);
        head->addWidget(stepLabel, 0);
        head->addWidget(titleLabel, 1);
        m_stepHeads[size_t(n - 1)] = head;
        l->addLayout(head);
        l->addWidget(makeLabel(QString::fromUtf8(s.text), "hint", f));
        l->addStretch();
        m_stepsRow->addWidget(f, 1);
        m_stepCards[size_t(n - 1)] = f;
    }
    card->body()->addWidget(steps);
    m_steps = steps;
    steps->installEventFilter(this);

    connect(m_generate, &QPushButton::clicked, this, &AgentScreen::startGenerate);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_frame.copyText(m_flow->laidOutWrap()))
            flashButtonText(m_copy, QStringLiteral("Copied"), kCopiedMs);
    });
    connect(m_clear, &QPushButton::clicked, m_flow, &GenerateWrap::clearWorkspace);
    return card;
}

QWidget *AgentScreen::buildWorkSurface()
{
    auto *card = new Card(QStringLiteral("Agent Work Surface"),
                          QStringLiteral("In compact mode this stacks vertically, so a smaller window still stays "
                                         "usable on a single monitor."),
                          false, this);
    card->setObjectName(QStringLiteral("agentWorkSurface"));
    m_workCard = card;
    auto *row = new QWidget(card);
    m_surfaceRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_surfaceRow->setContentsMargins(0, 0, 0, 0);
    m_surfaceRow->setSpacing(14);

    // Transcript intake.
    auto *intake = box(row, QStringLiteral("transcriptIntakeBox"));
    auto *il = new QVBoxLayout(intake);
    il->setContentsMargins(14, 12, 14, 14);
    il->setSpacing(8);
    auto *intakeTitle = makeLabel(QStringLiteral("Transcript intake"), "cardTitle", intake);
    intakeTitle->setWordWrap(false);
    // Title above the badges; beside them when the box is wide enough
    // (placeSurface decides).
    m_intakeHead = new QBoxLayout(QBoxLayout::TopToBottom);
    m_intakeHead->setSpacing(8);
    m_intakeHead->addWidget(intakeTitle, 0);
    m_badgeRow = new TranscriptBadgeRow(TranscriptField::Agent, QStringLiteral("transcriptBadge"), intake);
    m_intakeHead->addWidget(m_badgeRow, 1);
    il->addLayout(m_intakeHead);
    m_noteLabel = makeLabel(QString(), "muted", intake);
    m_noteLabel->setObjectName(QStringLiteral("pasteNote"));
    m_noteLabel->hide();
    il->addWidget(m_noteLabel);
    m_transcript = new TranscriptEdit(intake);
    m_transcript->setObjectName(QStringLiteral("transcriptField"));
    m_transcript->setAccessibleName(QStringLiteral("Transcript intake"));
    m_transcript->setPlaceholderText(QStringLiteral("Paste call transcript here..."));
    intakeTitle->setBuddy(m_transcript);
    il->addWidget(m_transcript);
    il->addStretch(1);
    m_surfaceRow->addWidget(intake, 1);

    // Ticket-ready output.
    auto *out = box(row, QStringLiteral("ticketReadyOutputBox"));
    auto *ol = new QVBoxLayout(out);
    ol->setContentsMargins(14, 12, 14, 14);
    ol->setSpacing(8);
    auto *outTitle = makeLabel(QStringLiteral("Ticket-ready output"), "cardTitle", out);
    ol->addWidget(outTitle);
    ol->addWidget(makeLabel(QStringLiteral("Reminder: review your notes, make any needed edits, and double-check "
                                           "accuracy before submitting or closing the case."),
                            "hint", out));
    m_output = new QPlainTextEdit(out);
    m_output->setObjectName(QStringLiteral("wrapOutputField"));
    m_output->setAccessibleName(QStringLiteral("Ticket-ready output"));
    m_output->setReadOnly(true);
    m_output->setPlaceholderText(QStringLiteral("Wrap notes will appear here..."));
    outTitle->setBuddy(m_output);
    ol->addWidget(m_output);
    ol->addStretch(1);
    m_surfaceRow->addWidget(out, 1);
    card->body()->addWidget(row);
    m_surface = row;
    row->installEventFilter(this);

    connect(m_transcript, &QPlainTextEdit::textChanged, this, [this] {
        // Typing replaces the transcript and clears a paste note; a cleaned
        // paste sets its own note right after its text lands.
        if (!m_transcript->applyingPaste() && !m_note.isEmpty())
            setNote(QString());
        m_derivedTimer.start();
    });
    connect(m_transcript, &TranscriptEdit::pasteNote, this, &AgentScreen::setNote);
    return card;
}

QWidget *AgentScreen::buildKioskCard()
{
    m_kiosk = new Card(QStringLiteral("Kiosk Mode"), QStringLiteral("Frontline workspace is locked for normal agent use."),
                       false, this);
    m_kiosk->setObjectName(QStringLiteral("agentKioskCard"));
    m_kiosk->body()->addWidget(makeLabel(QStringLiteral("Manager and Admin tools are hidden on this device. Contact your "
                                                        "supervisor or IT administrator if elevated access is needed."),
                                         "muted", m_kiosk));
    return m_kiosk;
}

void AgentScreen::setCompact(bool compact)
{
    ScreenBase::setCompact(compact);
    const auto dir = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Case and actions stack in a column beside the work surface in the
    // standard layout. In the compact one the frame pins the action row under
    // the page, so the case comes first, then the work, then the rest of
    // the actions card with its steps.
    m_mainRow->setDirection(dir);
    if (compact && m_topRow->indexOf(m_actionsCard) >= 0) {
        m_topRow->removeWidget(m_actionsCard);
        m_mainRow->addWidget(m_actionsCard, 0);
    } else if (!compact && m_mainRow->indexOf(m_actionsCard) >= 0) {
        m_mainRow->removeWidget(m_actionsCard);
        m_topRow->insertWidget(1, m_actionsCard, 0);
    }
    m_mainRow->setSpacing(compact ? 12 : 16);
    m_topRow->setSpacing(compact ? 12 : 16);
    // Tighter cards in a small window.
    for (QWidget *card : {m_caseCard, m_actionsCard, m_workCard}) {
        card->layout()->setContentsMargins(compact ? QMargins(14, 10, 14, 12) : QMargins(18, 16, 18, 18));
        card->layout()->setSpacing(compact ? 6 : 10);
    }
    m_caseFoot->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    placeSteps();
    placeSurface();
    // Ticket and audit id share a row whenever each keeps a usable width,
    // in the compact layout too: the ticket id and the work then fit a
    // notepad-sized window.
    m_caseGrid->setCompact(false);
    const int rows = compact ? kTranscriptRowsCompact : kTranscriptRows;
    setRows(m_transcript, rows);
    setRows(m_output, rows);
    placeMetrics();
}

void AgentScreen::placeSteps()
{
    // Three step cards side by side need room for a few words a line; below
    // that they stack, each with its step number beside its title.
    const bool narrow = m_compact || (m_steps && m_steps->width() > 0 && m_steps->width() < kStepsRowMinWidth);
    const auto dir = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_stepsRow->direction() == dir)
        return;
    m_stepsRow->setDirection(dir);
    for (QBoxLayout *head : m_stepHeads)
        if (head)
            head->setDirection(narrow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The card around needs the new height.
    if (m_steps)
        m_steps->updateGeometry();
}

void AgentScreen::placeSurface()
{
    // Transcript and output side by side only when each gets a useful width.
    const int width = m_surface ? m_surface->width() : 0;
    const bool wide = !m_compact && width >= kSurfaceRowMinWidth;
    // The intake's title and its badges share a line when the box is wide
    // enough for both, which brings the transcript up a line.
    const int intakeWidth = wide ? (width - m_surfaceRow->spacing()) / 2 : width;
    const auto head = intakeWidth >= kIntakeHeadRowMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_intakeHead->direction() != head) {
        m_intakeHead->setDirection(head);
        m_intakeHead->setAlignment(m_badgeRow, head == QBoxLayout::LeftToRight ? Qt::AlignVCenter : Qt::Alignment());
    }
    const auto dir = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_surfaceRow->direction() == dir)
        return;
    m_surfaceRow->setDirection(dir);
    if (m_surface)
        m_surface->updateGeometry();
}

bool AgentScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_steps && event->type() == QEvent::Resize) {
        placeSteps();
    }
    if (watched == m_surface && event->type() == QEvent::Resize)
        placeSurface();

    return ScreenBase::eventFilter(watched, event);
}

void AgentScreen::placeMetrics()
{
    if (!m_metricGrid)
        return;
    for (int i = 0; i < int(m_metrics.size()); ++i) {
        MetricCard *card = m_metrics[size_t(i)];
        if (!card)
            continue;
        m_metricGrid->removeWidget(card);
        if (m_compact)
            m_metricGrid->addWidget(card, i, 0);
        else
            m_metricGrid->addWidget(card, 0, i);
    }
}

void AgentScreen::showEvent(QShowEvent *event)
{
    ScreenBase::showEvent(event);
    // Settings edited on another screen (template, compression, the managed
    // configuration's feature flags) apply here.
    m_frame.reloadFeatureFlags();
    m_flow->settingsChanged();
    updateBadges();
    updateCounters();
    updateFrameBound();
}

void AgentScreen::flushTranscript()
{
    if (m_derivedTimer.isActive()) {
        m_derivedTimer.stop();
        syncTranscript();
    }
}

void AgentScreen::syncTranscript()
{
    m_flow->setTranscript(m_transcript->toPlainText());
    updateBadges();
}

void AgentScreen::setNote(const QString &note)
{
    m_note = note;
    m_noteLabel->setText(note);
    m_noteLabel->setVisible(!note.isEmpty());
}

void AgentScreen::updateNoteColour()
{
    const auto appearance = m_frame.dark() ? theme::Appearance::Dark : theme::Appearance::Light;
    m_noteLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                   .arg(theme::color(appearance, QStringLiteral("--qy-pill-success-text")).name()));
}

void AgentScreen::updateBadges() { m_badgeRow->setResults(m_flow->compression(), m_flow->cleanup()); }

QStringList AgentScreen::badgeTexts() const { return m_badgeRow->texts(); }

void AgentScreen::updateButtons()
{
    const bool busy = m_flow->isProcessing() || m_frame.busy();
    const QString label = busy ? QStringLiteral("Generating...") : QStringLiteral("Generate call wrap");
    m_generate->setText(label);
    m_generate->setAccessibleName(label);
    m_generate->setEnabled(!busy && !ticketIdOf(m_flow->ticketId()).isEmpty());
    m_copy->setEnabled(!m_flow->laidOutWrap().isEmpty());
    // The case stays as it was sent while the answer is on its way.
    for (QWidget *w : std::initializer_list<QWidget *>{m_clear, m_ticket, m_audit, m_newAudit, m_transcript})
        w->setEnabled(!busy);
}

void AgentScreen::updateFeatures()
{
    if (m_snapshot)
        m_snapshot->setVisible(m_frame.featureFlags().analyticsStrip);
}

void AgentScreen::updateFrameBound()
{
    m_kiosk->setVisible(m_frame.kioskProtected());
    m_customNote->setVisible(m_flow->provider() == provider::custom);
    updateButtons();
}

void AgentScreen::updateCounters()
{
    if (!m_snapshot)
        return;
    AppContext &ctx = m_frame.context();
    const QDateTime now = ctx.now ? ctx.now() : QDateTime::currentDateTime();
    const QString week = period::currentWeekKey(now);
    const QJsonObject rec = ctx.analytics ? ctx.analytics->current() : AnalyticsCounters::readRecord(*ctx.store, week);
    const std::optional<double> ledger =
        ctx.usage ? std::optional<double>(ctx.usage->agentWeeklyCount()) : std::nullopt;
    const weekly::SnapshotTexts t =
        weekly::snapshotTexts(rec, weekly::wrapsThisWeek(rec, week, ledger), m_frame.configVersion());
    m_snapshot->setBadge(t.badge, Tone::Success);
    if (!m_metrics[0])
        return;
    m_metrics[0]->setValue(t.wraps);
    m_metrics[0]->setHint(t.wrapsHint, Tone::Neutral);
    m_metrics[1]->setValue(t.qaRuns);
    m_metrics[1]->setHint(t.qaHint, Tone::Neutral);
    m_metrics[2]->setValue(t.teamScore);
    m_metrics[2]->setHint(t.teamScoreHint, Tone::Neutral);
    m_metrics[3]->setValue(t.configVersion);
    m_metrics[3]->setHint(t.configHint, Tone::Neutral);
}

void AgentScreen::onStateChanged(const QString &state)
{
    updateButtons();
    // After a wrap the next step is copying it.
    if (state == wrapstate::success && m_copy->isEnabled())
        m_copy->setFocus(Qt::OtherFocusReason);
    // The header logo follows the processing state (the frame listens).
    emit processingStateChanged(state);
}

void AgentScreen::startGenerate()
{
    flushTranscript();
    launch(m_flow->generateWrap());
}

} // namespace qy
