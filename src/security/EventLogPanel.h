#pragma once
// Content of the administrator's "Audit-Safe Local Event Log" panel: the
// hint, the count badge, "Export log", "Clear log" and the read-only list as
// indented JSON. The frame shows it only while the `adminEventLog` feature
// flag is on and wraps it in its collapsible panel (open state kept in
// `quill_adminEventLogOpen`); title(), badgeText() and tone() feed that
// wrapper's header.

#include <QDateTime>
#include <QJsonArray>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qy {

class EventLog;
class FileSave;
struct AppContext;

// What the panel's two actions need from the frame.
struct EventLogPanelHooks
{
    // Asked first by "Export log" and "Clear log": false stops the action
    // (the hook reports why). The view-only guard only stops clicks; a
    // context-menu, keyboard or assistive "press" reaches the action itself.
    std::function<bool()> mayAct;
    // A failed export, in words for the error line.
    std::function<void(const QString &)> reportFailure;
};

class EventLogPanel : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using WorkspaceIdSource = std::function<QString()>;

    // workspaceId gives the workspace recorded with "event_log_cleared".
    EventLogPanel(EventLog &log, FileSave *fileSave, WorkspaceIdSource workspaceId, Clock now,
                  QWidget *parent = nullptr);
    // File save and clock from the context; the workspace id is the stored
    // one, trimmed ("default" when empty).
    EventLogPanel(AppContext &ctx, EventLog &log, QWidget *parent = nullptr);

    void setHooks(EventLogPanelHooks hooks) { m_hooks = std::move(hooks); }

    static QString title();
    // "{n} event(s)" or "Empty"
    QString badgeText() const;
    static QString badgeTextFor(qsizetype count);
    // "warning" while the list is not empty, else "neutral"
    QString tone() const;
    const QJsonArray &displayedEvents() const { return m_events; }
    // "Quillary_Event_Log_{UTC date}.json"
    QString exportFileName() const;

public slots:
    void setEvents(const QJsonArray &events);
    void exportLog();
    void clearLog();

signals:
    void summaryChanged(const QString &badgeText, const QString &tone);

private:
    EventLog &m_log;
    FileSave *m_fileSave;
    WorkspaceIdSource m_workspaceId;
    Clock m_now;
    EventLogPanelHooks m_hooks;
    QJsonArray m_events;
    QLabel *m_hint = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_clear = nullptr;
    QPlainTextEdit *m_text = nullptr;
};

} // namespace qy
