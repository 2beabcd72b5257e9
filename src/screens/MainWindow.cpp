#include "screens/MainWindow.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "frame/ErrorBoundary.h"
#include "frame/FlowLayout.h"
#include "frame/ScreenBase.h"
#include "frame/SharedWidgets.h"
#include "frame/Theme.h"
#include "frame/ViewOnlyGuard.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "screens/AdminScreen.h"
#include "screens/AgentScreen.h"
#include "screens/ManagerScreen.h"
#include "security/KeyStore.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"
#include "workspace/ReadinessModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qy {
namespace {

// Makes a pill label for the rail. Word wrap is off, so each chip keeps its text on one line and
// the FlowLayout moves whole chips to the next row instead of breaking them.
QLabel *railChip(const QString &text, QWidget *parent)
{
    auto *l = makeLabel(text, "pill", parent);
    l->setProperty("qyDensity", QStringLiteral("rail"));
    l->setWordWrap(false);
    return l;
}

// Returns a framed box with an uppercased heading and hands its layout back through inner, so the
// caller can add rows under the heading. inner is overwritten on every call, which lets
// buildSidebar reuse one variable for several boxes.
QFrame *statusBox(const QString &heading, QVBoxLayout **inner, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setProperty("qyRole", QStringLiteral("statusBox"));
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(12, 10, 12, 12);
    l->setSpacing(6);
    l->addWidget(makeLabel(heading.toUpper(), "sectionHeading", box));
    *inner = l;
    return box;
}

// The processing overlay covers the window for the mouse; it also takes the
// keyboard, so a key meant for a button under it (a second Space on a
// focused button, Tab to the next one) reaches nothing while work runs.
class ProcessingOverlay : public QFrame
{
public:
    // Strong focus is required: refresh calls setFocus on the overlay when work starts, and only a
    // focused overlay receives the key events that event() swallows.
    explicit ProcessingOverlay(QWidget *parent) : QFrame(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    // Key events are accepted and stop here by returning true. Every other event goes to QFrame,
    // so painting and the rest of the frame's behaviour are unchanged.
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Accepting ShortcutOverride makes Qt deliver the key as an ordinary key press to the
        // focused overlay rather than fire a shortcut, and that key press is then swallowed as
        // well.
        case QEvent::ShortcutOverride:
            e->accept(); // shortcuts, Tab and activation keys included
            return true;
        default:
            return QFrame::event(e);
        }
    }
};

// Maps a readiness tone onto the pill tone of the same name. Neutral, and any value the switch
// does not match, leaves the switch and ends as Tone::Neutral.
Tone toneOf(ReadyTone t)
{
    switch (t) {
    case ReadyTone::Success: return Tone::Success;
    case ReadyTone::Warning: return Tone::Warning;
    case ReadyTone::Danger: return Tone::Danger;
    case ReadyTone::Neutral: break;
    }
    return Tone::Neutral;
}

} // namespace

// The constructor wires the frame's signals to the three redraw paths and then draws once. The
// order matters: the frame first, then the widgets, then the connections, then the first draw.
MainWindow::MainWindow(AppContext &ctx, QWidget *parent)
    : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quillary"));
    resize(1280, 860);
    setMinimumSize(640, 560);

    // The frame must exist before buildUi, because the screen factories, the guard predicate and
    // the button lambdas all reach it through m_frame.
    m_frame = new FrameController(ctx, this);
    buildUi();
    // Values no screen holds that grew dangerously large go now, before the
    // screens write their state back.
    sweepOversizedCache(*ctx.store, ctx.cappedLists);

    // The key store is optional, and nothing is wired when it is absent. Until the store has
    // loaded, the frame is given keystate::unknown rather than a state read too early.
    if (ctx.keys) {
        auto syncKeyState = [this] {
            m_frame->setKeyState(m_ctx.keys->isLoaded() ? m_ctx.keys->state() : keystate::unknown);
            m_frame->setVaultProblem(m_ctx.keys->vaultProblem());
        };
        connect(ctx.keys, &KeyStore::stateChanged, this, syncKeyState);
        // Called once right away so the frame starts with the current key state, without waiting
        // for the first stateChanged.
        syncKeyState();
    }
    // Counts successful copies. Without analytics this does nothing, and a StoreError from the
    // counter is only recorded as a diagnostic, so the copy the user made is never reported as
    // failed.
    connect(m_frame, &FrameController::copied, this, [this] {
        if (!m_ctx.analytics)
            return;
        try {
            m_ctx.analytics->countCopy();
        } catch (const StoreError &e) {
            // The copy itself worked; only the counter could not be kept.
            if (m_ctx.diagnostics)
                m_ctx.diagnostics->recordDiagnostic(QStringLiteral("app"), QStringLiteral("counter_update_failed"),
                                                    QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
        }
    });
    // Every general state change in the frame redraws the whole window through refresh.
    connect(m_frame, &FrameController::changed, this, &MainWindow::refresh);
    // Panels deep in a screen report their AI action's state through the frame.
    connect(m_frame, &FrameController::processingStateChanged, this, &MainWindow::showProcessingState);
    // The header chip and the readiness card follow the policy pack. Typing in
    // a long pack changes it on every key, so those redraws are coalesced.
    if (ctx.policy) {
        // A single-shot timer that each packChanged restarts. For example, ten edits 50 ms apart
        // keep pushing the timeout back, so refresh runs once, 150 ms after the tenth edit.
        auto *policyRedraw = new QTimer(this);
        policyRedraw->setSingleShot(true);
        policyRedraw->setInterval(150);
        connect(policyRedraw, &QTimer::timeout, this, &MainWindow::refresh);
        // qOverload picks the start() that takes no arguments, so the 150 ms interval set above is
        // used.
        connect(ctx.policy, &PolicyLibrary::packChanged, policyRedraw, qOverload<>(&QTimer::start));
    }
    // Quitting without closing the window first (session end, a quit from
    // elsewhere) is an orderly close too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // If closeEvent has already saved, the flag prevents prepareClose from running a second
        // time during quit.
        if (!m_closeSaved) {
            m_frame->prepareClose();
            m_closeSaved = true;
        }
    });
    // Compact or standard changes go through applyLayout, and theme changes go through
    // applyAppearance. Both end in refresh.
    connect(m_frame, &FrameController::layoutChanged, this, &MainWindow::applyLayout);
    connect(m_frame, &FrameController::appearanceChanged, this, &MainWindow::applyAppearance);
    // Installed on the application, so eventFilter sees events for every object: key presses
    // wherever the focus is, sidebar and shell geometry changes, and the deferred deletion of
    // screens.
    qApp->installEventFilter(this);
    // Installed after the view-only guard so it sees a wheel first: a wheel
    // over an unfocused combo box scrolls the page, even on a guarded screen.
    new WheelGuard(this);

    // Appearance first, then layout, then a full refresh. applyAppearance and applyLayout each
    // call refresh as well, so the window is fully drawn before the constructor returns.
    applyAppearance();
    applyLayout();
    refresh();

    // The loading overlay stays up until the frame finishes loading. The storage dialog in refresh
    // waits for that as well. Boot is marked finished 450 ms later.
    QTimer::singleShot(1350, this, [this] { m_frame->finishLoading(); });
    QTimer::singleShot(1800, this, [this] { markBootFinished(*m_ctx.store, QDateTime::currentMSecsSinceEpoch()); });
}

// The application outlives this window, so the filter is removed. Without that, events arriving
// after destruction would still be routed into eventFilter.
MainWindow::~MainWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The pinned row goes with its screen as the window comes down; the bar
    // has nothing to follow then.
    if (m_pinned)
        disconnect(m_pinned, &QObject::destroyed, this, nullptr);
}

// Boundary index 0 is the agent screen, matching Screen(0) as the boundaries are built in buildUi.
// The cast gives null while the boundary holds no AgentScreen, for example before the screen is
// first shown.
AgentScreen *MainWindow::agentScreen() const
{
    return qobject_cast<AgentScreen *>(m_boundaries[0]->content());
}
// Index 1 holds the manager screen, so this gives null until that screen has been built.
ManagerScreen *MainWindow::managerScreen() const
{
    return qobject_cast<ManagerScreen *>(m_boundaries[1]->content());
}
// Index 2 holds the admin screen. The same null rule applies.
AdminScreen *MainWindow::adminScreen() const { return qobject_cast<AdminScreen *>(m_boundaries[2]->content()); }

// The logo shows whatever status the screen reports, but it pulses only while that status is
// exactly "processing".
void MainWindow::showProcessingState(const QString &state)
{
    m_logo->setStatus(state);
    m_logo->setPulse(state == QLatin1String("processing"));
}

// Builds the widget tree once: root → scroll area → page → shell → header, rail and body. The dock
// sits under the scroll area, and the overlays are built last. Later layout changes only move and
// restyle these widgets; none are rebuilt.
void MainWindow::buildUi()
{
    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("qyRoot"));
    // Without WA_StyledBackground, a plain QWidget does not paint the background the style sheet
    // gives #qyRoot.
    m_root->setAttribute(Qt::WA_StyledBackground);
    setCentralWidget(m_root);
    auto *rootLayout = new QVBoxLayout(m_root);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea(m_root);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    // widgetResizable lets the page track the viewport, so it scrolls only once its content needs
    // more room than the window has.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    rootLayout->addWidget(m_scroll);

    // Under the page, outside the scrolling: the current screen's pinned
    // actions in the compact layout and small windows (updatePinnedActions).
    m_dock = new QFrame(m_root);
    m_dock->setObjectName(QStringLiteral("pinnedActions"));
    m_dock->setProperty("qyRole", QStringLiteral("dock"));
    m_dockLayout = new QVBoxLayout(m_dock);
    m_dockLayout->setContentsMargins(16, 8, 16, 8);
    m_dock->hide();
    rootLayout->addWidget(m_dock);

    // Created without a parent: setWidget below reparents the page into the scroll area.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *pageLayout = new QHBoxLayout(page);
    m_pageLayout = pageLayout;
    pageLayout->setContentsMargins(theme::Tokens::pagePadding, theme::Tokens::pagePadding, theme::Tokens::pagePadding,
                                   theme::Tokens::pagePadding);
    m_shell = new QFrame(page);
    m_shell->setObjectName(QStringLiteral("shell"));
    m_shell->setProperty("qyRole", QStringLiteral("shell"));
    // The stretches of 1 on each side against the shell's 100 give the shell almost all spare
    // width until it reaches the maximum width set in applyLayout. After that the two stretches
    // share the rest equally, which centres the shell.
    pageLayout->addStretch(1);
    pageLayout->addWidget(m_shell, 100);
    pageLayout->addStretch(1);
    m_scroll->setWidget(page);

    auto *shellLayout = new QVBoxLayout(m_shell);
    m_shellLayout = shellLayout;
    shellLayout->setContentsMargins(16, 16, 16, 16);
    shellLayout->setSpacing(14);
    shellLayout->addWidget(buildHeader());
    shellLayout->addWidget(buildRail());

    auto *bodyHost = new QWidget(m_shell);
    // A QBoxLayout rather than a fixed horizontal layout, so applyLayout can stack the sidebar
    // above the content in the compact layout.
    m_body = new QBoxLayout(QBoxLayout::LeftToRight, bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(16);
    m_body->addWidget(buildSidebar(), 0, Qt::AlignTop);

    auto *content = new QWidget(bodyHost);
    content->setObjectName(QStringLiteral("mainContent"));
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(14);
    m_storageWarning = new QFrame(content);
    m_storageWarning->setObjectName(QStringLiteral("storageWarning"));
    m_storageWarning->setProperty("qyRole", QStringLiteral("errorLine"));
    auto *swl = new QHBoxLayout(m_storageWarning);
    swl->setContentsMargins(14, 10, 14, 10);
    // The store's own message is shown as plain text, so any markup characters in it appear
    // literally.
    auto *storageText = makeLabel(m_ctx.store->userMessage(), "errorText", m_storageWarning);
    storageText->setObjectName(QStringLiteral("storageWarningText"));
    storageText->setTextFormat(Qt::PlainText);
    storageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    storageText->setAccessibleName(QStringLiteral("Settings warning"));
    swl->addWidget(storageText);
    // Shown from the start whenever the settings store is not persistent.
    m_storageWarning->setVisible(!m_ctx.store->isPersistent());
    cl->addWidget(m_storageWarning);
    cl->addWidget(buildHero());
    cl->addWidget(buildReadiness());

    // The screens stand in a plain column with only the current one shown:
    // unlike a stacked widget, a hidden screen then adds nothing to the
    // page's width or height (a stacked widget sizes itself to its largest
    // page, so the agent screen got the admin screen's height as blank space
    // and a narrow window laid every screen out at the widest one's width).
    m_stack = new QWidget(content);
    m_stack->setObjectName(QStringLiteral("screenStack"));
    auto *stackLayout = new QVBoxLayout(m_stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(0);
    // The factories capture f by reference. Because f is itself a reference, the capture binds to
    // the FrameController rather than to this local name, so the factories stay usable after
    // buildUi returns, when ErrorBoundary runs them.
    FrameController &f = *m_frame;
    const std::array<ErrorBoundary::Factory, 3> factories = {
        ErrorBoundary::Factory([this, &f] {
            auto *agent = new AgentScreen(f);
            // The header logo follows the wrap processing state.
            connect(agent, &AgentScreen::processingStateChanged, this, &MainWindow::showProcessingState);
            return agent;
        }),
        ErrorBoundary::Factory([&f] { return new ManagerScreen(f); }),
        ErrorBoundary::Factory([&f] { return new AdminScreen(f); }),
    };
    // Boundary i is built for Screen(i), which is the indexing agentScreen, managerScreen,
    // adminScreen and every m_boundaries[size_t(screen)] lookup rely on. Each boundary starts
    // hidden, and showCurrentScreen shows one.
    for (size_t i = 0; i < 3; ++i) {
        auto *b = new ErrorBoundary(screenTitle(Screen(i)), factories[i], f, m_stack);
        m_boundaries[i] = b;
        b->hide();
        stackLayout->addWidget(b);
        connect(b, &ErrorBoundary::returnToAgentRequested, this, [this] { launch(m_frame->requestScreen(Screen::Agent)); });
        // A reload rebuilds only the screens that exist, have failed, or are current. Screens
        // never opened stay unbuilt. applyLayout then gives the new screens the compact setting
        // and re-pins their actions before the redraw.
        connect(b, &ErrorBoundary::reloadRequested, this, [this] {
            for (auto *bb : m_boundaries)
                if (bb->content() || bb->failed() || bb == m_boundaries[size_t(m_frame->screen())])
                    bb->load();
            applyLayout();
            refresh();
        });
    }
    cl->addWidget(m_stack);

    m_errorLine = new QFrame(content);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setProperty("qyRole", QStringLiteral("errorLine"));
    auto *el = new QHBoxLayout(m_errorLine);
    el->setContentsMargins(14, 10, 14, 10);
    m_errorText = makeLabel(QString(), "errorText", m_errorLine);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setAccessibleDescription(QStringLiteral("Error"));
    m_errorLine->setAccessibleName(QStringLiteral("Error"));
    el->addWidget(m_errorText);
    // The main content column is the error line's home. It ends in a stretch, so placeErrorLine
    // and eventFilter insert the line at count() - 1 to keep it above that stretch.
    m_errorHome = cl;
    cl->addWidget(m_errorLine);
    cl->addStretch();
    m_body->addWidget(content, 1);
    shellLayout->addWidget(bodyHost, 1);

    // The admin screen is view-only for devices without the manager role.
    m_guard = new ViewOnlyGuard(m_boundaries[size_t(Screen::Admin)], [this] { return !m_frame->isManager(); }, this);
    connect(m_guard, &ViewOnlyGuard::blocked, this, [this] {
        // The frame is told about the refused edit and decides what to show, for example the
        // notice that the deferred scroll below brings into view.
        m_frame->ensureCanEditAdmin();
        // The refusal is said in the notice above the screen: bring it into
        // view when the page is scrolled down to the control that was refused.
        QTimer::singleShot(0, this, [this] {
            // Deferred with a zero timer, so the notice shown by the refusal has been laid out
            // before the page scrolls to it. A hidden notice leaves the scroll position as it is.
            if (m_noticePill->isVisible())
                m_scroll->ensureWidgetVisible(m_noticePill, 0, 24);
        });
    });

    // The overlays are children of the window itself and are created after the central widget, so
    // they stack above the whole page. refresh also raises whichever ones are visible.
    buildOverlays();
}

// The banner and the text layer share grid cell (0, 0), so the brand, pills and subtitle are drawn
// over the banner.
QWidget *MainWindow::buildHeader()
{
    auto *header = new QWidget(m_shell);
    header->setObjectName(QStringLiteral("headerBand"));
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    m_banner = new HeaderBanner(header);
    m_banner->setObjectName(QStringLiteral("headerBanner"));
    grid->addWidget(m_banner, 0, 0);

    // A slim band: the brand and its pills share a line, so the agent's
    // work starts in the first screen. placeHeader() arranges the parts for
    // the current layout.
    auto *over = new QWidget(header);
    m_headerGrid = new QGridLayout(over);
    m_headerGrid->setContentsMargins(22, 14, 22, 14);
    m_headerGrid->setHorizontalSpacing(16);
    m_headerGrid->setVerticalSpacing(6);
    // The width given here lasts only until placeHeader sets 68 for the standard layout or 48 for
    // the compact one.
    m_logo = new Logo(76, over);
    m_logo->setObjectName(QStringLiteral("headerLogo"));
    m_logo->setSpin(true);
    m_brand = makeLabel(QStringLiteral("Quillary"), "brand", over);
    m_brand->setWordWrap(false);
    auto *brand = m_brand;
    auto *pillsHost = new QWidget(over);
    pillsHost->setObjectName(QStringLiteral("headerPills"));
    m_headerPills = pillsHost;
    // A flow layout, so the pills wrap onto further lines when the header is narrow instead of
    // widening it.
    auto *pills = new FlowLayout(pillsHost, 8, 8);
    pills->setContentsMargins(0, 0, 0, 0);
    m_appearanceButton = new QPushButton(pillsHost);
    m_appearanceButton->setObjectName(QStringLiteral("appearanceToggle"));
    m_appearanceButton->setProperty("qyRole", QStringLiteral("round"));
    m_appearanceButton->setCursor(Qt::PointingHandCursor);
    pills->addWidget(m_appearanceButton);
    pills->addWidget(new Pill(QStringLiteral("v1.1 • Managed Desktop"), Tone::Neutral, pillsHost));
    // The config and policy pills start empty. refresh fills in their text and, for the policy
    // pill, its tone.
    m_configPill = new Pill(QString(), Tone::Neutral, pillsHost);
    m_configPill->setObjectName(QStringLiteral("configPill"));
    pills->addWidget(m_configPill);
    m_policyPill = new Pill(QString(), Tone::Warning, pillsHost);
    m_policyPill->setObjectName(QStringLiteral("policyPill"));
    pills->addWidget(m_policyPill);
    auto *subtitle = makeLabel(QStringLiteral("Secure desktop workspace for call wrap generation, QA auditing, and "
                                              "policy-guided operations."),
                               "subtitle", over);
    m_subtitle = subtitle;
    // Starts in the standard arrangement. applyLayout places the header again once the frame's
    // layout is known.
    placeHeader(false);
    grid->addWidget(over, 0, 0);
    // The banner is given the widgets it must leave clear. The last entry is the first Pill found
    // under the pill host, and value(0) gives null if there is none.
    m_banner->setKeepClear({brand, m_appearanceButton, m_configPill, m_policyPill, subtitle,
                            pillsHost->findChildren<Pill *>().value(0)});
    // Only the frame's setting is flipped here. The window restyles when the frame reports the
    // change through appearanceChanged.
    connect(m_appearanceButton, &QPushButton::clicked, this, [this] { m_frame->setDark(!m_frame->dark()); });
    return header;
}

// The first chip is always shown. refresh toggles the other three fixed chips and fills in the
// mode and workspace chips, which start empty.
QWidget *MainWindow::buildRail()
{
    m_rail = new QFrame(m_shell);
    m_rail->setObjectName(QStringLiteral("shellRail"));
    m_rail->setProperty("qyRole", QStringLiteral("rail"));
    auto *flow = new FlowLayout(m_rail, 6, 6);
    flow->setContentsMargins(10, 6, 10, 6);
    flow->addWidget(railChip(QStringLiteral("Privacy-first • no call data stored by Quillary"), m_rail));
    m_railProtected = railChip(QStringLiteral("Agent workspace • protected mode"), m_rail);
    m_railDirect = railChip(QStringLiteral("Direct-to-provider AI requests"), m_rail);
    m_railVersioned = railChip(QStringLiteral("Versioned config + local cache"), m_rail);
    m_railMode = railChip(QString(), m_rail);
    m_railWorkspace = railChip(QString(), m_rail);
    m_railWorkspace->setObjectName(QStringLiteral("railWorkspace"));
    for (QLabel *l : {m_railProtected, m_railDirect, m_railVersioned, m_railMode, m_railWorkspace})
        flow->addWidget(l);
    return m_rail;
}

// The sidebar holds the tab row and the quick-status block. applyLayout can move the quick status,
// along with everything after it, into the body as one widget.
QWidget *MainWindow::buildSidebar()
{
    m_sidebar = new QFrame(m_shell);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setProperty("qyRole", QStringLiteral("sidebar"));
    auto *l = new QVBoxLayout(m_sidebar);
    l->setContentsMargins(14, 16, 14, 16);
    l->setSpacing(10);
    // The heading above the tabs; beside them in the compact layout when the
    // row has room (placeNav).
    m_navRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_navRow->setSpacing(10);
    l->addLayout(m_navRow);
    auto *navHeading = makeLabel(QStringLiteral("WORKSPACE"), "sectionHeading", m_sidebar);
    navHeading->setWordWrap(false);
    m_navHeading = navHeading;
    m_navRow->addWidget(navHeading, 0, Qt::AlignVCenter);
    // The object names follow the same Screen order as the tabs: agent, manager, admin.
    const char *names[3] = {"navAgent", "navManager", "navAdmin"};
    auto *navHost = new QWidget(m_sidebar);
    m_navLayout = new QBoxLayout(QBoxLayout::TopToBottom, navHost);
    m_navLayout->setContentsMargins(0, 0, 0, 0);
    m_navLayout->setSpacing(6);
    for (size_t i = 0; i < 3; ++i) {
        auto *item = new NavItem(screenTitle(Screen(i)), navHost);
        item->setObjectName(QLatin1String(names[i]));
        m_nav[i] = item;
        m_navLayout->addWidget(item);
    }
    m_navRow->addWidget(navHost, 1);
    connect(m_nav[0], &QPushButton::clicked, this, [this] { launch(m_frame->requestScreen(Screen::Agent)); });
    // The manager tab takes two paths. With a PIN set, it asks the frame for the screen and
    // launches whatever that returns. Without one, it clears the error line and lets
    // openManagerScreen decide.
    connect(m_nav[1], &QPushButton::clicked, this, [this] {
        if (m_frame->hasPin())
            launch(m_frame->requestScreen(Screen::Manager));
        else {
            m_frame->showError(QString());
            m_frame->openManagerScreen();
        }
    });
    connect(m_nav[2], &QPushButton::clicked, this, [this] { launch(m_frame->requestScreen(Screen::Admin)); });

    // Window mode and quick status: in the sidebar in the standard layout,
    // below the work in the compact one (applyLayout moves them), so a small
    // window opens on the ticket and transcript.
    m_sidebarLayout = l;
    m_quickStatus = new QFrame(m_sidebar);
    m_quickStatus->setObjectName(QStringLiteral("quickStatus"));
    auto *qs = new QVBoxLayout(m_quickStatus);
    qs->setContentsMargins(0, 6, 0, 0);
    qs->setSpacing(10);
    l->addWidget(m_quickStatus);
    // From here on l is the quick-status layout, so the window mode buttons and the status boxes
    // all live inside m_quickStatus and move with it.
    l = qs;
    l->addWidget(makeLabel(QStringLiteral("WINDOW MODE"), "sectionHeading", m_sidebar));
    auto *modeRow = new QHBoxLayout;
    m_standardButton = makeButton(QStringLiteral("Standard"), QStringLiteral("layoutStandard"), nullptr, m_sidebar);
    m_compactButton = makeButton(QStringLiteral("Compact"), QStringLiteral("layoutCompact"), nullptr, m_sidebar);
    for (auto *b : {m_standardButton, m_compactButton}) {
        b->setProperty("qyRole", QStringLiteral("segment"));
        modeRow->addWidget(b);
    }
    l->addLayout(modeRow);
    l->addWidget(makeLabel(QStringLiteral("Compact mode is designed to behave more like a notepad-sized window without "
                                          "crushing the workflow."),
                           "help", m_sidebar));
    connect(m_standardButton, &QPushButton::clicked, this, [this] { m_frame->setCompact(false); });
    connect(m_compactButton, &QPushButton::clicked, this, [this] { m_frame->setCompact(true); });

    l->addSpacing(6);
    l->addWidget(makeLabel(QStringLiteral("QUICK STATUS"), "sectionHeading", m_sidebar));
    // Reused for every statusBox call. Each call points it at the new box's layout before anything
    // is added.
    QVBoxLayout *box = nullptr;
    l->addWidget(statusBox(QStringLiteral("Current view"), &box, m_sidebar));
    m_currentTitle = makeLabel(QString(), "fieldLabel", m_sidebar);
    m_currentHero = makeLabel(QString(), "help", m_sidebar);
    box->addWidget(m_currentTitle);
    box->addWidget(m_currentHero);

    l->addWidget(statusBox(QStringLiteral("Access"), &box, m_sidebar));
    m_accessPill = new Pill(QString(), Tone::Neutral, m_sidebar);
    m_accessPill->setObjectName(QStringLiteral("accessPill"));
    box->addWidget(m_accessPill);
    m_kioskHint = makeLabel(QString(), "help", m_sidebar);
    m_kioskHint->setObjectName(QStringLiteral("kioskHint"));
    box->addWidget(m_kioskHint);
    m_resetPin = makeButton(QStringLiteral("Reset role PIN"), QStringLiteral("resetRolePin"), nullptr, m_sidebar);
    box->addWidget(m_resetPin);
    // Shown only while a PIN is set; refresh controls that visibility.
    connect(m_resetPin, &QPushButton::clicked, this, [this] { launch(m_frame->resetRolePin()); });

    l->addWidget(statusBox(QStringLiteral("Managed config"), &box, m_sidebar));
    m_syncStatusPill = new Pill(QString(), Tone::Neutral, m_sidebar);
    m_syncStatusPill->setObjectName(QStringLiteral("syncStatusPill"));
    box->addWidget(m_syncStatusPill);
    m_configVersionLabel = makeLabel(QString(), "help", m_sidebar);
    box->addWidget(m_configVersionLabel);
    // The closing stretch goes into the outer sidebar layout, after the quick status. applyLayout
    // puts the quick status back at count() - 1 so it stays above this stretch.
    m_sidebarLayout->addStretch();
    return m_sidebar;
}

// The title and the pills share one row, and the hero text sits under them. Every text and tone
// here is set in refresh.
QWidget *MainWindow::buildHero()
{
    auto *hero = new QFrame(m_shell);
    m_hero = hero;
    hero->setObjectName(QStringLiteral("heroCard"));
    hero->setProperty("qyRole", QStringLiteral("hero"));
    auto *l = new QVBoxLayout(hero);
    l->setContentsMargins(18, 12, 18, 12);
    l->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_heroTitle = makeLabel(QString(), "heroTitle", hero);
    m_heroTitle->setObjectName(QStringLiteral("heroTitle"));
    m_heroTitle->setWordWrap(false);
    m_heroText = makeLabel(QString(), "muted", hero);
    titleRow->addWidget(m_heroTitle, 0, Qt::AlignVCenter);
    l->addLayout(titleRow);
    l->addWidget(m_heroText);
    auto *pillsHost = new QWidget(hero);
    auto *pills = new FlowLayout(pillsHost, 8, 8);
    m_layoutPill = new Pill(QString(), Tone::Neutral, pillsHost);
    m_layoutPill->setObjectName(QStringLiteral("layoutPill"));
    m_syncMessagePill = new Pill(QString(), Tone::Neutral, pillsHost);
    m_syncMessagePill->setObjectName(QStringLiteral("syncMessagePill"));
    m_durationPill = new Pill(QString(), Tone::Neutral, pillsHost);
    m_durationPill->setObjectName(QStringLiteral("durationPill"));
    pills->addWidget(m_layoutPill);
    pills->addWidget(m_syncMessagePill);
    pills->addWidget(m_durationPill);
    titleRow->addWidget(pillsHost, 1, Qt::AlignVCenter);
    return hero;
}

// Three readiness cards in a row, with the notice pill underneath. The strip is shown only on the
// admin screen, and the row is stacked vertically by applyLayout in the compact layout.
QWidget *MainWindow::buildReadiness()
{
    m_readiness = new QWidget(m_shell);
    m_readiness->setObjectName(QStringLiteral("readinessStrip"));
    auto *l = new QVBoxLayout(m_readiness);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight);
    m_readyRow = row;
    row->setSpacing(12);
    // The order must match the cards array in refresh: API key, remote config, policy pack.
    const char *names[3] = {"readyApiKey", "readyRemoteConfig", "readyPolicyPack"};
    for (size_t i = 0; i < 3; ++i) {
        m_readyCards[i] = new ReadinessCard(QString(), m_readiness);
        m_readyCards[i]->setObjectName(QLatin1String(names[i]));
        row->addWidget(m_readyCards[i], 1);
    }
    l->addLayout(row);
    m_noticePill = new Pill(QString(), Tone::Success, m_readiness);
    m_noticePill->setObjectName(QStringLiteral("noticePill"));
    m_noticePill->setWordWrap(false);
    // Its line is kept while no notice shows, so the screen below doesn't
    // jump when one appears.
    QSizePolicy noticePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    noticePolicy.setRetainSizeWhenHidden(true);
    m_noticePill->setSizePolicy(noticePolicy);
    // A single space gives the hidden pill a real line height to keep before the first notice
    // arrives.
    m_noticePill->setText(QStringLiteral(" "));
    m_noticePill->hide();
    l->addWidget(m_noticePill);
    return m_readiness;
}

// All three overlays cover the full window rectangle, which layoutOverlays sets. The loading
// overlay is not hidden here, and its visibility, like the blocked dialog's, is set by refresh
// from the frame's state.
void MainWindow::buildOverlays()
{
    // Loading screen
    auto *loading = new QFrame(this);
    loading->setObjectName(QStringLiteral("loadingOverlay"));
    loading->setAttribute(Qt::WA_StyledBackground);
    auto *ll = new QVBoxLayout(loading);
    ll->setAlignment(Qt::AlignCenter);
    auto *lcard = new QFrame(loading);
    lcard->setProperty("qyRole", QStringLiteral("loadingCard"));
    auto *lcl = new QVBoxLayout(lcard);
    lcl->setContentsMargins(48, 36, 48, 36);
    lcl->setSpacing(10);
    auto *llogo = new Logo(120, lcard);
    llogo->setPulse(true);
    llogo->setSpin(true);
    lcl->addWidget(llogo, 0, Qt::AlignHCenter);
    auto *lname = makeLabel(QStringLiteral("Quillary"), "brand", lcard);
    lname->setAlignment(Qt::AlignHCenter);
    lcl->addWidget(lname);
    auto *ltext = makeLabel(QStringLiteral("Loading managed desktop workspace..."), "muted", lcard);
    ltext->setAlignment(Qt::AlignHCenter);
    lcl->addWidget(ltext);
    ll->addWidget(lcard);
    m_loadingOverlay = loading;

    // Processing overlay
    auto *processing = new ProcessingOverlay(this);
    processing->setObjectName(QStringLiteral("processingOverlay"));
    processing->setAttribute(Qt::WA_StyledBackground);
    // The processing backdrop is a fixed translucent colour set here. The loading backdrop instead
    // follows the theme and is set in applyAppearance.
    processing->setStyleSheet(QStringLiteral("QFrame#processingOverlay { background: rgba(2, 6, 14, 0.72); }"));
    auto *pl = new QVBoxLayout(processing);
    pl->setAlignment(Qt::AlignCenter);
    auto *pcard = new QFrame(processing);
    pcard->setProperty("qyRole", QStringLiteral("modalCard"));
    auto *pcl = new QVBoxLayout(pcard);
    pcl->setContentsMargins(40, 30, 40, 30);
    pcl->setSpacing(10);
    auto *plogo = new Logo(104, pcard);
    plogo->setPulse(true);
    plogo->setSpin(true);
    pcl->addWidget(plogo, 0, Qt::AlignHCenter);
    auto *pt1 = makeLabel(QStringLiteral("The Quillary core is processing your transcript..."), "cardTitle", pcard);
    pt1->setAlignment(Qt::AlignHCenter);
    auto *pt2 = makeLabel(QStringLiteral("Cleaning clutter, scanning key details, and preparing a clean wrap."), "muted", pcard);
    pt2->setAlignment(Qt::AlignHCenter);
    pcl->addWidget(pt1);
    pcl->addWidget(pt2);
    pl->addWidget(pcard);
    processing->hide();
    m_processingOverlay = processing;

    // Blocked-role dialog
    auto *blocked = new QFrame(this);
    blocked->setObjectName(QStringLiteral("blockedRoleDialog"));
    blocked->setAttribute(Qt::WA_StyledBackground);
    blocked->setStyleSheet(QStringLiteral("QFrame#blockedRoleDialog { background: rgba(3, 7, 14, 0.66); }"));
    auto *bl = new QVBoxLayout(blocked);
    bl->setAlignment(Qt::AlignCenter);
    auto *bcard = new QFrame(blocked);
    bcard->setProperty("qyRole", QStringLiteral("modalCard"));
    bcard->setMaximumWidth(600);
    auto *bcl = new QVBoxLayout(bcard);
    bcl->setContentsMargins(26, 24, 26, 24);
    bcl->setSpacing(12);
    auto *bp = new QHBoxLayout;
    bp->addWidget(new Pill(QStringLiteral("Agent seat only"), Tone::Warning, bcard));
    bp->addWidget(new Pill(QStringLiteral("Manager Audit blocked"), Tone::Danger, bcard));
    bp->addStretch();
    bcl->addLayout(bp);
    bcl->addWidget(makeLabel(QStringLiteral("This device is assigned to an Agent seat"), "title", bcard));
    bcl->addWidget(makeLabel(
        QStringLiteral("Manager Audit requires this desktop to be claimed as a Manager seat. This device is currently "
                       "recognized as an Agent-only device, so Manager tools stay locked to protect team settings, "
                       "rubrics, policy controls, and manager-only reports."),
        "muted", bcard));
    auto *ret = makeButton(QStringLiteral("Return to Agent Console"), QStringLiteral("blockedReturnToAgent"), "primary", bcard);
    auto *br = new QHBoxLayout;
    br->addStretch();
    br->addWidget(ret);
    bcl->addLayout(br);
    bl->addWidget(bcard);
    // The button only asks the frame to close the dialog. The dialog itself hides on the next
    // refresh, once blockedRoleDialogOpen is false.
    connect(ret, &QPushButton::clicked, this, [this] { m_frame->closeBlockedRoleDialog(); });
    m_blockedDialog = blocked;
    layoutOverlays();
}

// Overlays not yet built are skipped.
void MainWindow::layoutOverlays()
{
    for (QWidget *w : {m_loadingOverlay, m_processingOverlay, m_blockedDialog})
        if (w)
            w->setGeometry(rect());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutOverlays();
    // The boundaries are checked because resizes can arrive while the window is still being built.
    // Re-pinning happens only when the answer from pinsActions changes. For example, narrowing the
    // window from 1280 to 1100 pixels pins the actions once, and later resizes below 1200 leave
    // them as they are.
    if (m_boundaries[0] && pinsActions() != m_pinning)
        updatePinnedActions();
}

// Shows the frame's current screen and hides the other two. Each call ends by settling where the
// pinned actions and the error line go for that screen.
void MainWindow::showCurrentScreen()
{
    // Screens are built the first time they are shown, which keeps the
    // start-up to the one screen the user sees.
    ErrorBoundary *b = m_boundaries[size_t(m_frame->screen())];
    if (!b->content() && !b->failed()) {
        b->load();
        // A screen built now missed the compact setting that applyLayout gave the existing
        // screens, so it gets that setting here.
        if (auto *s = qobject_cast<ScreenBase *>(b->content()))
            s->setCompact(m_frame->compact());
    }
    for (size_t i = 0; i < m_boundaries.size(); ++i)
        if (i != size_t(m_frame->screen()))
            m_boundaries[i]->hide();
    b->show();
    updatePinnedActions();
    placeErrorLine();
}

// Removes the four parts, clears every row and column stretch, and adds the parts again. Standard:
// the logo spans rows 0–4 in column 0, the brand is at (1, 1), the pills at (1, 2), and the
// subtitle spans columns 1–2 of row 2. Compact: the logo spans rows 1–2, and the pills span all
// three columns of row 3.
void MainWindow::placeHeader(bool compact)
{
    // Standard: the logo beside the brand with its pills on one line and the
    // subtitle under them. Compact: a smaller logo beside the brand and the
    // subtitle, the pills on one line under all three.
    for (QWidget *w : {static_cast<QWidget *>(m_logo), static_cast<QWidget *>(m_brand), m_headerPills,
                       static_cast<QWidget *>(m_subtitle)})
        m_headerGrid->removeWidget(w);
    for (int r = 0; r < 5; ++r)
        m_headerGrid->setRowStretch(r, 0);
    for (int c = 0; c < 3; ++c)
        m_headerGrid->setColumnStretch(c, 0);
    m_logo->setLogoWidth(compact ? 48 : 68);
    m_headerGrid->setContentsMargins(compact ? QMargins(16, 8, 16, 8) : QMargins(22, 12, 22, 12));
    // The empty rows 0 and 4 take any spare height, which keeps the text
    // centred on the logo.
    m_headerGrid->setRowStretch(0, 1);
    m_headerGrid->setRowStretch(4, 1);
    m_headerGrid->addWidget(m_brand, 1, 1, Qt::AlignVCenter);
    m_headerGrid->addWidget(m_subtitle, 2, 1, 1, 2);
    if (compact) {
        m_headerGrid->addWidget(m_logo, 1, 0, 2, 1, Qt::AlignVCenter);
        m_headerGrid->addWidget(m_headerPills, 3, 0, 1, 3);
    } else {
        m_headerGrid->addWidget(m_logo, 0, 0, 5, 1, Qt::AlignVCenter);
        m_headerGrid->addWidget(m_headerPills, 1, 2, Qt::AlignVCenter);
    }
    m_headerGrid->setColumnStretch(2, 1);
}

// Outside the compact layout both directions are vertical. In the compact layout, for example, a
// 600-pixel sidebar with 14-pixel side margins has room for 572 pixels. Tabs with hints of 150,
// 170 and 140 plus two gaps of 6 need 472, so they go side by side. A heading of 90 plus a gap of
// 10 brings the total to exactly 572, so the heading joins the row.
void MainWindow::placeNav()
{
    // Above the content (compact), the tabs sit side by side and the heading
    // beside them so the workspace starts higher, as far as the width allows
    // each tab its whole label.
    const bool compact = m_frame->compact();
    const QMargins margins = m_sidebar->layout()->contentsMargins();
    const int room = m_sidebar->width() - margins.left() - margins.right();
    int tabs = m_navLayout->spacing() * int(m_nav.size() - 1);
    for (NavItem *n : m_nav)
        tabs += n->sizeHint().width();
    const int heading = m_navHeading->sizeHint().width() + m_navRow->spacing();
    const auto tabsDir = compact && tabs <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    const auto rowDir = compact && heading + tabs <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it changes, so resize events that arrive through eventFilter
    // do not force new layout passes.
    if (m_navLayout->direction() != tabsDir)
        m_navLayout->setDirection(tabsDir);
    if (m_navRow->direction() != rowDir)
        m_navRow->setDirection(rowDir);
}

// Lines the dock's content up with the inside of the shell above it. For example, with the root
// 1000 pixels wide and the shell at x = 100, 800 wide, right() is 899. That gives a right margin
// of 1000 − 899 − 1 + 14 = 114, and a left margin of 100 + 14 = 114.
void MainWindow::alignPinnedActions()
{
    if (!m_dock->isVisible())
        return;
    const QRect shell(m_shell->mapTo(m_root, QPoint(0, 0)), m_shell->size());
    const QMargins inner = m_shellLayout->contentsMargins();
    // Margins are clamped at zero, so a shell reaching past either edge of the root gives the dock
    // no negative margin.
    m_dockLayout->setContentsMargins(std::max(0, shell.left() + inner.left()), 8,
                                     std::max(0, m_root->width() - shell.right() - 1 + inner.right()), 8);
}

bool MainWindow::pinsActions() const
{
    // Below this size the standard layout can't show the ticket id, the
    // transcript and Generate together in the first view.
    constexpr QSize roomy(1200, 800);
    // For example, a 1280×760 window is wide enough but too short, so it pins. A 1280×860 window
    // in the standard layout does not.
    return m_frame->compact() || width() < roomy.width() || height() < roomy.height();
}

// The action row pinned into the dock is the current screen's pinnableActions, and only while
// pinning applies and the screen is built and has not failed. A screen that offers no such row
// leaves the dock hidden.
void MainWindow::updatePinnedActions()
{
    // In the compact layout, and in a window too small for the work and its
    // actions, the current screen's main actions stay in a bar under the
    // page, in reach while the page scrolls. The screen keeps owning them;
    // anything else gives them back.
    ErrorBoundary *b = m_boundaries[size_t(m_frame->screen())];
    auto *screen = b->failed() ? nullptr : qobject_cast<ScreenBase *>(b->content());
    m_pinning = pinsActions();
    QWidget *want = m_pinning && screen ? screen->pinnableActions() : nullptr;
    if (m_pinned != want) {
        if (m_pinned) {
            // The old row's deletion watcher is dropped first, so giving the row back does not
            // also trigger the deferred re-pin below.
            disconnect(m_pinned, &QObject::destroyed, this, nullptr);
            // The owner is checked because the screen that lent the row may already be gone.
            if (m_pinnedOwner)
                m_pinnedOwner->takeBackPinnableActions();
        }
        m_pinned = want;
        m_pinnedOwner = want ? screen : nullptr;
        if (want) {
            m_dockLayout->addWidget(want);
            want->show();
            // Rebuilt by its error boundary, the screen deletes the row with
            // itself: the bar then hides until the new screen's row arrives.
            connect(want, &QObject::destroyed, this, [this] {
                m_dock->hide();
                QTimer::singleShot(0, this, [this] { updatePinnedActions(); });
            });
        }
    }
    m_dock->setVisible(m_pinned != nullptr);
    alignPinnedActions();
    placeErrorLine();
}

// Moves the error line into the current screen's errorSlot, or back to its home in the main
// content. Nothing happens when it is already where it belongs.
void MainWindow::placeErrorLine()
{
    // The error line sits under the action it reports on when the screen
    // offers such a place, else at the bottom of the main content.
    ErrorBoundary *b = m_boundaries[size_t(m_frame->screen())];
    auto *screen = b->failed() ? nullptr : qobject_cast<ScreenBase *>(b->content());
    QBoxLayout *target = screen && screen->errorSlot() ? screen->errorSlot() : m_errorHome;
    if (target->indexOf(m_errorLine) >= 0)
        return;
    if (QWidget *old = m_errorLine->parentWidget(); old && old->layout())
        old->layout()->removeWidget(m_errorLine);
    if (target == m_errorHome) {
        m_errorHome->insertWidget(m_errorHome->count() - 1, m_errorLine); // above the closing stretch
    } else {
        target->addWidget(m_errorLine);
        // A screen rebuilt by its error boundary must not take the line
        // with it when the old one is deleted.
        screen->installEventFilter(this);
    }
}

// The accessible name and description are set even for empty text, so a cleared line no longer
// reads an old message. The alert and the scroll into view are only for a non-empty message.
void MainWindow::announceError(const QString &text)
{
    // Read by assistive technology as an alert with the message itself.
    m_errorText->setAccessibleName(text);
    m_errorLine->setAccessibleDescription(text);
    if (text.isEmpty())
        return;
    QAccessibleEvent alert(m_errorText, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QAccessibleEvent name(m_errorText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    // Scrolled into view once laid out, so the user sees what happened.
    QTimer::singleShot(0, this, [this] {
        // (In the pinned bar it is always in view.)
        if (m_errorLine->isVisible() && m_scroll->widget()->isAncestorOf(m_errorLine))
            m_scroll->ensureWidgetVisible(m_errorLine, 0, 24);
    });
}

// Writes the frame's state into every part of the window. It runs after every frame change, so
// each section sets every value it shows, not only the ones that changed.
void MainWindow::refresh()
{
    FrameController &f = *m_frame;
    const Screen screen = f.screen();
    const SettingsStore &st = *m_ctx.store;
    // First, so the current screen is built and the dock and error line are placed before their
    // contents are updated below.
    showCurrentScreen();

    // Header
    const bool dark = f.dark();
    m_appearanceButton->setToolTip(dark ? QStringLiteral("Switch to light mode") : QStringLiteral("Switch to dark mode"));
    m_appearanceButton->setAccessibleName(m_appearanceButton->toolTip());
    // The icon shows the mode a click would switch to: a sun in the dark theme, a moon in the
    // light one.
    m_appearanceButton->setIcon(dark ? icons::sun(theme::var(QStringLiteral("--qy-warning")))
                                     : icons::moon(theme::var(QStringLiteral("--qy-primary"))));
    // The managed configuration cache is read once per refresh.
    const ConfigSummary config = ConfigSummary::read(st);
    // Readiness inputs come from the settings and config, plus the policy source and the frame's
    // sync status. The admin-only key fields are added further down, only when the strip is shown.
    ReadinessInputs ready = ReadinessInputs::read(st, config);
    if (m_ctx.policy)
        ready.policySource = m_ctx.policy->sourceMode();
    ready.syncStatus = f.syncStatus();
    m_configPill->setPillText(configPillText(ready.syncStatus, ready.remoteEnabled, config));
    // On the agent screen in kiosk-protected mode, the policy pill and the rail's direct and
    // versioned chips give way to the protected-mode chip.
    m_policyPill->setVisible(!(screen == Screen::Agent && f.kioskProtected()));
    const PolicyPill policy = policyPill(ready.policyText);
    m_policyPill->setPillText(policy.text);
    m_policyPill->setTone(toneOf(policy.tone));

    // Rail
    const bool protectedMode = screen == Screen::Agent && f.kioskProtected();
    m_railProtected->setVisible(protectedMode);
    m_railDirect->setVisible(!protectedMode);
    m_railVersioned->setVisible(!protectedMode);
    m_railMode->setText(QStringLiteral("Device mode • ") + (f.compact() ? QStringLiteral("Compact") : QStringLiteral("Standard")));
    const QString ws = st.readText(key::workspaceId);
    m_railWorkspace->setText(QStringLiteral("Workspace • ") + (ws.isEmpty() ? QStringLiteral("default") : ws));

    // Navigation
    const bool elevatedVisible = !f.kioskProtected();
    for (size_t i = 0; i < 3; ++i)
        m_nav[i]->setActive(screen == Screen(i));
    m_nav[1]->setVisible(elevatedVisible);
    m_nav[2]->setVisible(elevatedVisible);
    m_nav[1]->setLocked(f.hasPin() || !f.isManager());
    m_nav[2]->setLocked(f.hasPin());
    for (auto *b : {m_standardButton, m_compactButton}) {
        // qyActive is true for the compact button exactly when the layout is compact, and for the
        // standard button otherwise. repolish makes the style sheet's property selectors see the
        // change.
        b->setProperty("qyActive", (b == m_compactButton) == f.compact());
        theme::repolish(b);
    }

    // Quick status
    m_currentTitle->setText(screenTitle(screen));
    m_currentHero->setText(screenHeroText(screen));
    m_accessPill->setPillText(f.hasPin() ? QStringLiteral("PIN enabled") : QStringLiteral("PIN off"));
    m_accessPill->setTone(f.hasPin() ? Tone::Warning : Tone::Neutral);
    QString hint;
    // The agent screen gets the short form of the hint. The others also name the Ctrl + Shift + K
    // shortcut that eventFilter handles.
    if (screen == Screen::Agent) {
        hint = !f.kioskMode() ? QStringLiteral("All role tabs are visible on this device. Enable kiosk mode to keep Agent as the only visible tab.")
            : f.kioskBypass() ? QStringLiteral("Kiosk bypass is active for this session.")
                              : QStringLiteral("Kiosk mode hides elevated roles until unlocked locally.");
    } else {
        hint = !f.kioskMode()
            ? QStringLiteral("All role tabs are visible on this device. Enable kiosk mode to keep Agent as the only visible tab until Ctrl + Shift + K is used.")
            : f.kioskBypass()
            ? QStringLiteral("Kiosk bypass is active for this session. Press Ctrl + Shift + K again to hide elevated tabs.")
            : QStringLiteral("Kiosk mode hides elevated roles until unlocked locally. Press Ctrl + Shift + K to reveal them.");
    }
    m_kioskHint->setText(hint);
    m_resetPin->setVisible(f.hasPin());
    const QString status = f.syncStatus();
    struct SyncLook { const char *status; const char *text; Tone tone; };
    static const SyncLook looks[] = {{"success", "Synced", Tone::Success}, {"warning", "Cached fallback", Tone::Warning},
                                     {"error", "Sync failed", Tone::Danger}, {"loading", "Syncing", Tone::Warning}};
    // Idle with a neutral tone is the default. A status matching an entry in looks replaces it, so
    // an empty or unknown status stays Idle.
    m_syncStatusPill->setPillText(QStringLiteral("Idle"));
    m_syncStatusPill->setTone(Tone::Neutral);
    for (const auto &look : looks) {
        if (status == QLatin1String(look.status)) {
            m_syncStatusPill->setPillText(QString::fromUtf8(look.text));
            m_syncStatusPill->setTone(look.tone);
        }
    }
    // A missing or unparsable update time shows as "n/a" after the version.
    const auto updated = parseTimeValue(config.updatedAt);
    m_configVersionLabel->setText(QStringLiteral("Version ") + config.version + QStringLiteral(" • last update ")
                                  + (updated ? localDateTimeText(*updated) : QStringLiteral("n/a")));

    // Hero
    m_heroTitle->setText(screenTitle(screen));
    m_heroText->setText(screenHeroText(screen));
    m_layoutPill->setPillText(f.compact() ? QStringLiteral("Compact layout") : QStringLiteral("Standard layout"));
    m_layoutPill->setTone(f.compact() ? Tone::Warning : Tone::Neutral);
    const bool syncActive = status == QLatin1String("loading") || status == QLatin1String("error");
    // The sync pill always shows on the admin screen. On the agent and manager screens it shows
    // when the frame asks for it, or while a sync is loading or has failed.
    const bool showSync = screen == Screen::Admin || (screen == Screen::Agent && (f.agentSyncPillVisible() || syncActive))
        || (screen == Screen::Manager && (f.managerSyncPillVisible() || syncActive));
    m_syncMessagePill->setPillText(f.syncMessage().isEmpty() ? QStringLiteral("No sync activity yet.") : f.syncMessage());
    m_syncMessagePill->setTone(status == QLatin1String("error")     ? Tone::Danger
                                   : status == QLatin1String("success") ? Tone::Success
                                   : status == QLatin1String("warning") ? Tone::Warning
                                                                        : Tone::Neutral);
    // A message the notice already shows is said once.
    const auto shownNotice = f.notice();
    bool repeatsNotice = false;
    // Only the admin screen checks for a repeat. For example, a notice "Pulled version 4..."
    // becomes "Pulled version 4" after the chop, and the sync message "Pulled version 4 from
    // remote." starts with that, so the pill hides.
    if (screen == Screen::Admin && shownNotice && !f.syncMessage().isEmpty()) {
        // The notice may be the message cut short with "...".
        QString said = shownNotice->text;
        if (said.endsWith(QLatin1String("...")))
            said.chop(3);
        repeatsNotice = f.syncMessage().simplified().startsWith(said);
    }
    m_syncMessagePill->setVisible(showSync && !repeatsNotice);
    m_durationPill->setVisible(f.lastDuration().has_value());
    if (f.lastDuration())
        m_durationPill->setPillText(QString::number(*f.lastDuration()) + QStringLiteral(" ms"));

    // Administration readiness strip and notice
    const bool admin = screen == Screen::Admin;
    m_readiness->setVisible(admin);
    if (admin) {
        ready.keyState = f.keyState();
        ready.vaultProblem = f.vaultProblem();
        if (m_ctx.keys)
            ready.protectedBy = KeyProtection::modeText(m_ctx.keys->protectionMode());
        const Readiness r = computeReadiness(ready);
        const ReadinessCardState *cards[3] = {&r.apiKey, &r.remoteConfig, &r.policyPack};
        for (size_t i = 0; i < 3; ++i)
            m_readyCards[i]->set(cards[i]->label, toneOf(cards[i]->tone), cards[i]->value, cards[i]->hint);
        const auto notice = f.notice();
        m_noticePill->setVisible(notice.has_value());
        if (notice) {
            // The notice is elided to the strip's width minus 40, but never to less than 200
            // pixels. A strip 900 wide gives 860, and one not yet laid out at 180 wide gives 200.
            // The tooltip and the accessible name carry the full text.
            const QString elided = m_noticePill->fontMetrics().elidedText(notice->text, Qt::ElideRight,
                                                                          std::max(200, m_readiness->width() - 40));
            m_noticePill->setText(elided);
            m_noticePill->setToolTip(Qt::convertFromPlainText(notice->text));
            m_noticePill->setAccessibleName(notice->text);
            // Any notice tone other than "success" is shown as danger.
            m_noticePill->setTone(notice->tone == QLatin1String("success") ? Tone::Success : Tone::Danger);
        }
    }

    // Settings that cannot be saved: said once in a dialog when the window
    // is ready, and in the strip above the hero for as long as it lasts.
    if (!f.loading() && !st.isPersistent() && !m_storageDialogShown) {
        m_storageDialogShown = true;
        QTimer::singleShot(0, this, &MainWindow::showStorageDialog);
    }

    // Error line
    if (m_errorText->text() != f.errorLine() || m_errorLine->isHidden() != f.errorLine().isEmpty()) {
        m_errorText->setText(f.errorLine());
        m_errorLine->setVisible(!f.errorLine().isEmpty());
        announceError(f.errorLine());
    }

    // Overlays
    m_loadingOverlay->setVisible(f.loading());
    // m_overlayShown marks the start and end of busy work, so focus is saved once as work starts
    // and given back once as it ends. Giving focus to the overlay is what routes keys into its
    // swallowing event().
    if (f.busy() && !m_overlayShown) {
        m_overlayShown = true;
        m_focusBeforeBusy = QApplication::focusWidget();
        m_processingOverlay->setVisible(true);
        m_processingOverlay->setFocus(Qt::OtherFocusReason);
    } else if (!f.busy() && m_overlayShown) {
        m_overlayShown = false;
        // Hand the keyboard back where it was, when that is still usable;
        // the screen that ran the work may move it on (Copy after a wrap).
        if (m_focusBeforeBusy && m_focusBeforeBusy->isEnabled() && m_focusBeforeBusy->isVisible())
            m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
        m_processingOverlay->setVisible(false);
    }
    m_blockedDialog->setVisible(f.blockedRoleDialogOpen());
    // Raised in this order, so when several overlays show, the blocked-role dialog ends on top and
    // the loading overlay at the bottom.
    for (QWidget *w : {m_loadingOverlay, m_processingOverlay, m_blockedDialog})
        if (w->isVisible())
            w->raise();
}

// Switches the theme and rebuilds the application style sheet, which depends on both the theme and
// the compact setting. The loading backdrop takes its colour from the new theme.
void MainWindow::applyAppearance()
{
    const bool dark = m_frame->dark();
    theme::setCurrent(dark ? theme::Appearance::Dark : theme::Appearance::Light);
    qApp->setStyleSheet(theme::styleSheet(theme::current(), m_frame->compact()));
    m_loadingOverlay->setStyleSheet(QStringLiteral("QFrame#loadingOverlay { background: %1; }")
                                        .arg(theme::var(QStringLiteral("--qy-loading-backdrop")).name(QColor::HexArgb)));
    // Setting each tab's lock to its current value makes the padlock repaint in the new colours.
    for (NavItem *n : m_nav)
        n->setLocked(n->isLocked()); // repaint the padlock in the new colours
    refresh();
    update();
}

QSize MainWindow::layoutMinimumSize() const
{
    // The minimum window size applyLayout asks for in each layout.
    return m_frame->compact() ? QSize(560, 620) : QSize(960, 720);
}

// Rearranges the existing widgets for compact or standard. It changes directions, moves the quick
// status and the rail between the sidebar, the shell and the body, resizes margins and widths,
// passes the setting to the screens, re-pins actions and enforces the layout's minimum window
// size.
void MainWindow::applyLayout()
{
    const bool compact = m_frame->compact();
    // The style sheet is rebuilt first, so sizes measured below use the compact or standard
    // styles.
    qApp->setStyleSheet(theme::styleSheet(theme::current(), compact));
    m_body->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_readyRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_body->setAlignment(m_sidebar, compact ? Qt::Alignment() : Qt::AlignTop);
    // In the compact layout the quick status follows the work, so the ticket
    // and transcript come first in a small window.
    if (compact && m_quickStatus->parentWidget() == m_sidebar) {
        m_sidebarLayout->removeWidget(m_quickStatus);
        m_quickStatus->setParent(m_body->parentWidget());
        // In the body, the quick status takes the sidebar role so it is styled as a card of its
        // own. Back in the sidebar it drops the role and its outer margins.
        m_quickStatus->setProperty("qyRole", QStringLiteral("sidebar"));
        m_quickStatus->layout()->setContentsMargins(14, 12, 14, 14);
        m_body->addWidget(m_quickStatus);
        m_quickStatus->show();
    } else if (!compact && m_quickStatus->parentWidget() != m_sidebar) {
        m_body->removeWidget(m_quickStatus);
        m_quickStatus->setParent(m_sidebar);
        m_quickStatus->setProperty("qyRole", QVariant());
        m_quickStatus->layout()->setContentsMargins(0, 6, 0, 0);
        // Inserted at count() - 1 so it sits above the sidebar's closing stretch.
        m_sidebarLayout->insertWidget(m_sidebarLayout->count() - 1, m_quickStatus);
        m_quickStatus->show();
    }
    theme::repolish(m_quickStatus);
    if (compact) {
        // The compact sidebar spans the body's width, so the fixed width from the standard layout
        // is lifted in both directions.
        m_sidebar->setMinimumWidth(0);
        m_sidebar->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_sidebar->setFixedWidth(theme::Tokens::sidebarWidth);
    }
    m_shell->setMinimumWidth(compact ? theme::Tokens::compactShellMinWidth : theme::Tokens::shellMinWidth);
    m_shell->setMaximumWidth(compact ? theme::Tokens::compactShellMaxWidth : theme::Tokens::shellMaxWidth);
    m_banner->setCompact(compact);
    placeHeader(compact);
    // A notepad-sized window spends its height on the work: tighter margins
    // around the page, the shell, the tabs and the hero, and the rail of
    // chips follows the work (after the quick status) instead of preceding it.
    const int pad = compact ? 8 : theme::Tokens::pagePadding;
    m_pageLayout->setContentsMargins(pad, pad, pad, pad);
    m_shellLayout->setContentsMargins(compact ? QMargins(10, 10, 10, 10) : QMargins(14, 14, 14, 14));
    m_shellLayout->setSpacing(compact ? 10 : 12);
    m_body->setSpacing(compact ? 10 : 16);
    // Tab placement depends on the new compact flag and margins. eventFilter places the tabs again
    // when the sidebar resizes.
    placeNav();
    m_sidebar->layout()->setContentsMargins(compact ? QMargins(14, 8, 14, 8) : QMargins(14, 16, 14, 16));
    m_hero->layout()->setContentsMargins(compact ? QMargins(16, 8, 16, 10) : QMargins(18, 10, 18, 10));
    if (compact && m_rail->parentWidget() == m_shell) {
        m_shellLayout->removeWidget(m_rail);
        m_rail->setParent(m_body->parentWidget());
        // In the compact layout the rail is appended to the body, after the quick status. In the
        // standard layout it goes back to index 1 of the shell layout, under the header.
        m_body->addWidget(m_rail);
        m_rail->show();
    } else if (!compact && m_rail->parentWidget() != m_shell) {
        m_body->removeWidget(m_rail);
        m_rail->setParent(m_shell);
        m_shellLayout->insertWidget(1, m_rail);
        m_rail->show();
    }
    for (auto *b : m_boundaries)
        if (auto *s = qobject_cast<ScreenBase *>(b->content()))
            s->setCompact(compact);
    updatePinnedActions();
    // Ask for the layout's minimum window size and grow the window when it is
    // smaller; the page scrolls if the system refuses.
    const QSize min = layoutMinimumSize();
    // For example, switching an 800×700 window to the standard layout asks for 960×720, and
    // expandedTo grows the window to exactly that size.
    setMinimumSize(min);
    const QSize cur = size();
    if (cur.width() < min.width() || cur.height() < min.height())
        resize(cur.expandedTo(min));
    refresh();
}

// This sees events for every object in the application. Apart from the kiosk shortcut, each branch
// acts and lets the event continue.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The sidebar's width decides whether the compact tabs fit in a row, so every sidebar resize
    // places them again.
    if (watched == m_sidebar && event->type() == QEvent::Resize)
        placeNav();
    // The pinned bar's row lines up with the shell above it.
    if (watched == m_shell && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        alignPinnedActions();
    // A screen about to be deleted must not take the error line with it,
    // also when the line sits in its pinned action row.
    if (event->type() == QEvent::DeferredDelete && watched->isWidgetType()
        && (static_cast<QWidget *>(watched)->isAncestorOf(m_errorLine)
            || (m_pinned && watched == m_pinnedOwner.data() && m_pinned->isAncestorOf(m_errorLine)))) {
        // deleteLater posts DeferredDelete, which arrives here before the object is deleted.
        // Moving the line home now keeps it out of the deletion and above the content column's
        // stretch.
        m_errorLine->parentWidget()->layout()->removeWidget(m_errorLine);
        m_errorHome->insertWidget(m_errorHome->count() - 1, m_errorLine);
    }
    // Only key presses aimed at widgets in this window are checked, so a separate window such as
    // the storage dialog does not trigger the shortcut.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Only Control, Shift, Alt and Meta are compared, so other modifier flags, such as keypad,
        // do not stop a match. Control+Shift+K matches, while Control+Shift+Alt+K does not.
        const auto mods = ke->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        if (ke->key() == Qt::Key_K && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            // Held keys repeat, but only the first press acts. Every press is still consumed, so
            // the focused widget never receives the K.
            if (!ke->isAutoRepeat())
                launch(m_frame->kioskShortcut());
            return true; // consumed
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The title depends on whether the store fell back to session defaults or only cannot save. open()
// shows the box window-modal and returns at once, and the box deletes itself when closed.
void MainWindow::showStorageDialog()
{
    const SettingsStore &st = *m_ctx.store;
    auto *box = new QMessageBox(QMessageBox::Warning,
                                st.mode() == StoreMode::SessionDefaults ? QStringLiteral("Settings could not be opened")
                                                                        : QStringLiteral("Settings cannot be saved"),
                                st.userMessage(), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("storageProblemDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::bringToFront()
{
    // Clears only the minimised flag and adds the active one, so other state such as maximised
    // survives the restore.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// The flag is set after saving, so both the aboutToQuit handler and the hideEvent that follows the
// close skip their own save.
void MainWindow::closeEvent(QCloseEvent *event)
{
    m_frame->prepareClose();
    m_closeSaved = true;
    QMainWindow::closeEvent(event);
}

// A hide that is not part of a close still saves state through the frame.
void MainWindow::hideEvent(QHideEvent *event)
{
    if (!m_closeSaved)
        m_frame->saveCloseState();
    QMainWindow::hideEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    // Minimising also saves state, in case the window is never shown again.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        m_frame->saveCloseState();
    QMainWindow::changeEvent(event);
}

} // namespace qy
