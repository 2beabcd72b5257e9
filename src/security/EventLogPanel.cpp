/*
 * Builds the event log panel's widgets and keeps them in step with an EventLog: each eventsChanged
 * from the log goes to setEvents, which refreshes the badge text and tone, the button states and
 * the JSON text. The two buttons run exportLog and clearLog, and each first checks that the list
 * is not empty and that the optional mayAct hook allows the action. Export goes through
 * exportEventLog with the log's detail order and passes any failure text to reportFailure. Clear
 * asks the log to clear itself and shows the list the log returns.
 */
#include "security/EventLogPanel.h"

#include "common/JsText.h"
#include "context/AppContext.h"
#include "security/EventLog.h"
#include "store/SettingsKeys.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qy {

EventLogPanel::EventLogPanel(EventLog &log, FileSave *fileSave, WorkspaceIdSource workspaceId, Clock now,
                             QWidget *parent)
    : QWidget(parent), m_log(log), m_fileSave(fileSave), m_workspaceId(std::move(workspaceId)),
      m_now(std::move(now))
{
    setObjectName(QStringLiteral("eventLogPanel"));

    m_hint = new QLabel(QStringLiteral("Manager and Admin actions only. No transcripts, no wrap content, "
                                       "and no secrets are stored here."),
                        this);
    m_hint->setObjectName(QStringLiteral("eventLogHint"));
    m_hint->setWordWrap(true);

    m_badge = new QLabel(this);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setObjectName(QStringLiteral("eventLogBadge"));
    m_badge->setProperty("qyRole", QStringLiteral("pill"));

    m_export = new QPushButton(QStringLiteral("Export log"), this);
    m_export->setObjectName(QStringLiteral("eventLogExportButton"));
    m_clear = new QPushButton(QStringLiteral("Clear log"), this);
    m_clear->setObjectName(QStringLiteral("eventLogClearButton"));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("eventLogText"));
    m_text->setReadOnly(true);
    m_text->setAccessibleName(title());
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Twelve rows of text.
    const int rows = 12;
    const QFontMetrics fm(m_text->font());
    // Fixes the height at twelve lines plus both frame edges and both document margins. Example:
    // line spacing 16, frame 1 and margin 4 give 16*12 + 2 + 8 = 202 pixels.
    m_text->setFixedHeight(fm.lineSpacing() * rows + 2 * m_text->frameWidth()
                           + int(m_text->document()->documentMargin() * 2));

    auto *head = new QHBoxLayout;
    head->addWidget(m_badge);
    head->addStretch(1);
    head->addWidget(m_export);
    head->addWidget(m_clear);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_hint);
    layout->addLayout(head);
    layout->addWidget(m_text);
    layout->addStretch(1);

    connect(m_export, &QPushButton::clicked, this, &EventLogPanel::exportLog);
    connect(m_clear, &QPushButton::clicked, this, &EventLogPanel::clearLog);
    // Connected before the first setEvents, so every later change to the log refreshes the view,
    // including the one caused by this panel's own clear.
    connect(&m_log, &EventLog::eventsChanged, this, &EventLogPanel::setEvents);

    // Shows whatever the log already held when the panel was created.
    setEvents(m_log.events());
}

EventLogPanel::EventLogPanel(AppContext &ctx, EventLog &log, QWidget *parent)
    : EventLogPanel(
          log, ctx.fileSave,
          [store = ctx.store] {
              // The stored id is trimmed, and one that is blank after trimming becomes "default"
              // as well, so the clear record always names a workspace.
              const QString ws = jsTrim(store->readText(key::workspaceId, QStringLiteral("default")));
              return ws.isEmpty() ? QStringLiteral("default") : ws;
          },
          ctx.now, parent)
{
}

QString EventLogPanel::title() { return QStringLiteral("Audit-Safe Local Event Log"); }

QString EventLogPanel::badgeText() const { return badgeTextFor(m_events.size()); }

QString EventLogPanel::badgeTextFor(qsizetype n)
{
    // Example: 0 gives "Empty", 1 gives "1 event" and 3 gives "3 events".
    if (n == 0)
        return QStringLiteral("Empty");
    return QString::number(n) + (n == 1 ? QStringLiteral(" event") : QStringLiteral(" events"));
}

QString EventLogPanel::tone() const
{
    return m_events.isEmpty() ? QStringLiteral("neutral") : QStringLiteral("warning");
}

QString EventLogPanel::exportFileName() const
{
    // Uses the UTC calendar date in ISO year-month-day form, so the name does not depend on the
    // local time zone.
    return QStringLiteral("Quillary_Event_Log_") + m_now().toUTC().date().toString(Qt::ISODate)
        + QStringLiteral(".json");
}

void EventLogPanel::setEvents(const QJsonArray &events)
{
    m_events = events;
    const bool empty = m_events.isEmpty();
    m_badge->setText(badgeText());
    m_badge->setProperty("tone", tone());
    m_badge->setProperty("qyTone", tone());
    // Unpolish and polish make style sheet rules that select on the dynamic tone properties apply
    // again; setting the properties alone does not restyle the badge.
    m_badge->style()->unpolish(m_badge);
    m_badge->style()->polish(m_badge);
    // Both actions are unavailable while nothing is logged, which matches the early returns in
    // exportLog and clearLog.
    m_export->setEnabled(!empty);
    m_clear->setEnabled(!empty);
    m_text->setPlainText(empty ? QStringLiteral("No manager/admin events logged yet.") : m_log.toJson(m_events));
    // Lets the collapsible wrapper update its header from the same badge text and tone.
    emit summaryChanged(badgeText(), tone());
}

void EventLogPanel::exportLog()
{
    // With no mayAct hook set, the action is allowed.
    if (m_events.isEmpty() || (m_hooks.mayAct && !m_hooks.mayAct()))
        return;
    const EventLogExport result = exportEventLog(m_fileSave, exportFileName(), m_events, m_log.detailOrder());
    // A cancelled save leaves failure empty, so nothing is reported.
    if (!result.failure.isEmpty() && m_hooks.reportFailure)
        m_hooks.reportFailure(result.failure);
}

void EventLogPanel::clearLog()
{
    if (m_events.isEmpty() || (m_hooks.mayAct && !m_hooks.mayAct()))
        return;
    // A missing workspace source records "default". The log's publish has already reached
    // setEvents through the signal, so this call shows the same list again.
    setEvents(m_log.clearEventLog(m_workspaceId ? m_workspaceId() : QStringLiteral("default")));
}

} // namespace qy
