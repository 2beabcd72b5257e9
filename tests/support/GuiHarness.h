#pragma once
// A whole-window test harness: a fresh profile, the real settings store and
// fakes for everything that would need a person (prompts, clipboard, file
// save, file pickers, the system URL opener), plus a diagnostics recorder.

#include "app/AppServices.h"
#include "context/AppContext.h"
#include "screens/MainWindow.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <memory>

namespace qy::testgui {

class QueuedPrompts : public Prompts
{
public:
    // Answers in order; an empty optional answers "cancelled".
    std::deque<std::optional<QString>> answers;
    QStringList asked;
    bool confirmAnswer = true;
    std::optional<QString> askText(const QString &label, bool) override
    {
        asked.append(label);
        if (answers.empty())
            return std::nullopt;
        const bool cancelled = !answers.front().has_value();
        const QString text = cancelled ? QString() : *answers.front();
        answers.pop_front();
        if (cancelled)
            return std::nullopt;
        return text;
    }
    bool confirm(const QString &, const QString &) override { return confirmAnswer; }
};

class MemoryClipboard : public Clipboard
{
public:
    bool refuse = false;
    QString value;
    bool setText(const QString &text) override
    {
        if (refuse)
            return false;
        value = text;
        return true;
    }
    QString text() const override { return value; }
};

class RecordingFileSave : public FileSave
{
public:
    QList<QPair<QString, QByteArray>> saved;
    std::optional<QString> save(const QString &name, const QByteArray &content, const QString &, QString *) override
    {
        saved.append({name, content});
        return QStringLiteral("/tmp/") + name;
    }
};

class RecordingDiagnostics : public DiagnosticSink
{
public:
    struct Entry
    {
        QString scope, action;
        QJsonObject details;
    };
    QList<Entry> entries;
    int copies = 0, exports = 0;
    void recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        entries.append({scope, action, details});
    }
    void copyDiagnosticLog(const std::optional<QJsonObject> &) override { ++copies; }
    void exportDiagnosticLog(const std::optional<QJsonObject> &) override { ++exports; }
};

class RecordingEvents : public EventSink
{
public:
    QStringList actions;
    void logEvent(const QString &, const QString &action, const QJsonObject &) override { actions.append(action); }
};

// Owns a profile, a store and the fakes; builds MainWindows on them.
class Harness
{
public:
    Harness();
    ~Harness();
    test::TestProfile profile;
    std::unique_ptr<SettingsStore> store;
    QueuedPrompts prompts;
    MemoryClipboard clipboard;
    RecordingFileSave fileSave;
    test::FakeFileOpen fileOpen;
    RecordingDiagnostics diagnostics;
    RecordingEvents events;
    QStringList opened;
    std::unique_ptr<ExternalOpener> opener;
    AppContext ctx;

    // A new window on the same profile (the previous one is destroyed first,
    // like a restart). The loading screen is dismissed unless asked not to.
    MainWindow &window(bool skipLoading = true);
    void destroyWindow();
    // Reopens the store as a restart would.
    void restartStore();
    // Opt-in: the real application services (event and diagnostic logs,
    // counters, key store, gateway, provider configuration) on this profile,
    // created once; they replace the recording event and diagnostic fakes in
    // ctx. vault may be injected; by default the real vault is used. Set
    // ctx.deployment before the first call.
    AppServices &services(SecretVaultApi *vault = nullptr);

private:
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<AppServices> m_services;
};

// Renders a widget to a PNG under the build tree's screenshots/ folder and
// returns the path.
QString saveScreenshot(QWidget *widget, const QString &name);

// What is squeezed under root, one line each: shown labels shorter than their
// wrapped text or narrower than their one line, and shown widgets narrower
// than their content's minimum (which also makes the layouts around them
// hand out too little height). Empty when the layout holds.
QStringList squeezedWidgets(QWidget *root);

} // namespace qy::testgui
