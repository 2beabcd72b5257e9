/*
 * Wraps one screen in a stacked layout that shows either factory-built content or a recovery
 * panel. load deletes any earlier content and calls the factory, catching exceptions. A throw or a
 * null result goes to fail, which stores the message, sends a diagnostic to the context's sink
 * when there is one, and switches the stack to the panel. The panel's buttons retry through load,
 * emit returnToAgentRequested or reloadRequested, or hand lastEntry to the sink for copy or
 * export. lastEntry bundles the message, stack, boundary name and context.
 */
#include "frame/ErrorBoundary.h"

#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"
#include "store/SettingsKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace qy {

ErrorBoundary::ErrorBoundary(const QString &name, Factory factory, FrameController &frame, QWidget *parent)
    : QWidget(parent), m_name(name), m_factory(std::move(factory)), m_frame(frame)
{
    // Example: "Team Admin" becomes "boundary_team_admin". Only spaces are replaced.
    setObjectName(QStringLiteral("boundary_") + name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The constructor does not call load, so until load runs the panel is the stack's only widget
    // and the one shown, with an empty message.
    m_panel = buildPanel();
    m_stack->addWidget(m_panel);
}

ErrorBoundary *ErrorBoundary::enclosing(QObject *object)
{
    // The search starts at the object itself and walks up its parents, so the nearest boundary
    // wins. It returns null when there is none.
    for (QObject *o = object; o; o = o->parent())
        if (auto *b = qobject_cast<ErrorBoundary *>(o))
            return b;
    return nullptr;
}

QJsonObject ErrorBoundary::context() const
{
    // The store is dereferenced without a check, so the frame's context must hold one.
    const SettingsStore &st = *m_frame.context().store;
    return QJsonObject{
        {QStringLiteral("screen"), screenId(m_frame.screen())},
        {QStringLiteral("role"), m_frame.role()},
        {QStringLiteral("workspaceId"), m_frame.workspaceId()},
        {QStringLiteral("teamId"), m_frame.teamId()},
        {QStringLiteral("managerId"), st.readText(key::managerId)},
        {QStringLiteral("configVersion"), QString()},
    };
}

QJsonObject ErrorBoundary::lastEntry() const
{
    return QJsonObject{
        {QStringLiteral("scope"), m_name},
        {QStringLiteral("action"), QStringLiteral("render_error")},
        {QStringLiteral("details"),
         QJsonObject{{QStringLiteral("message"),
                      m_lastMessage.isEmpty() ? QStringLiteral("Unknown render error") : m_lastMessage},
                     {QStringLiteral("stack"), m_lastStack},
                     {QStringLiteral("componentStack"), m_name},
                     {QStringLiteral("context"), context()}}},
    };
}

void ErrorBoundary::load()
{
    m_failed = false;
    // Deletion of the old content is deferred to the event loop, so code still running inside it
    // is not freed underneath itself.
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    QString error;
    bool threw = false;
    try {
        // With no factory, an empty QWidget becomes the content.
        m_content = m_factory ? m_factory() : new QWidget;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        threw = true;
    } catch (...) {
        // Exceptions that are not std::exception leave the message empty, so the panel falls back
        // to its generic text.
        threw = true;
    }
    // A factory that returns null is handled exactly like one that throws.
    if (threw || !m_content) {
        m_content = nullptr;
        fail(error);
        return;
    }
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_content);
}

void ErrorBoundary::fail(const QString &message, const QString &stack)
{
    m_failed = true;
    m_lastMessage = message;
    m_lastStack = stack;
    // The diagnostic is recorded only when a sink exists, and only its details object is passed.
    // The panel updates either way.
    if (auto *sink = m_frame.context().diagnostics) {
        const QJsonObject entry = lastEntry();
        sink->recordDiagnostic(m_name, QStringLiteral("render_error"), entry.value(QLatin1String("details")).toObject());
    }
    m_message->setText(message.isEmpty() ? QStringLiteral("An unexpected render error occurred.") : message);
    // On a draw failure the existing content is only hidden, not deleted; a later retry through
    // load removes it.
    if (m_content)
        m_content->hide();
    m_stack->setCurrentWidget(m_panel);
}

QWidget *ErrorBoundary::buildPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("boundaryPanel"));
    panel->setProperty("qyRole", QStringLiteral("panel"));
    panel->setProperty("qyTone", QStringLiteral("warning"));
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(20, 18, 20, 20);
    l->setSpacing(10);
    auto *pills = new QHBoxLayout;
    pills->addWidget(new Pill(QStringLiteral("Panel protected"), Tone::Warning, panel));
    pills->addWidget(new Pill(QStringLiteral("Core app still running"), Tone::Success, panel));
    pills->addStretch();
    l->addLayout(pills);
    l->addWidget(makeLabel(m_name + QStringLiteral(" could not load safely"), "cardTitle", panel));
    l->addWidget(makeLabel(QStringLiteral("Quillary stopped this section from taking down the whole desktop app. "
                                          "Agent work, saved config, and local settings remain available."),
                           "muted", panel));
    m_message = makeLabel(QString(), "pre", panel);
    m_message->setObjectName(QStringLiteral("boundaryMessage"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(m_message);
    // The buttons wrap: the panel shares the screen's slot, and a row that
    // can't wrap would hold every screen to its width.
    auto *buttonsHost = new QWidget(panel);
    auto *buttons = new FlowLayout(buttonsHost, 8, 8);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto *retry = makeButton(QStringLiteral("Try loading this panel again"), QStringLiteral("boundaryRetry"), "primary", panel);
    auto *toAgent = makeButton(QStringLiteral("Return to Agent tab"), QStringLiteral("boundaryReturnAgent"), nullptr, panel);
    auto *copy = makeButton(QStringLiteral("Copy diagnostic"), QStringLiteral("boundaryCopyDiagnostic"), nullptr, panel);
    auto *exportLog = makeButton(QStringLiteral("Export diagnostic log"), QStringLiteral("boundaryExportDiagnostic"), nullptr, panel);
    auto *reload = makeButton(QStringLiteral("Reload app"), QStringLiteral("boundaryReload"), "ghost", panel);
    for (auto *b : {retry, toAgent, copy, exportLog, reload}) {
        b->setProperty("quillViewOnlyAllowed", true); // recovery must work on any seat
        buttons->addWidget(b);
    }
    l->addWidget(buttonsHost);
    l->addStretch();
    // Retry rebuilds through load, which clears m_failed and deletes the old content first.
    connect(retry, &QPushButton::clicked, this, &ErrorBoundary::load);
    connect(toAgent, &QPushButton::clicked, this, &ErrorBoundary::returnToAgentRequested);
    connect(reload, &QPushButton::clicked, this, &ErrorBoundary::reloadRequested);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (auto *sink = m_frame.context().diagnostics)
            sink->copyDiagnosticLog(lastEntry());
    });
    connect(exportLog, &QPushButton::clicked, this, [this] {
        if (auto *sink = m_frame.context().diagnostics)
            sink->exportDiagnosticLog(lastEntry());
    });
    return panel;
}

} // namespace qy
