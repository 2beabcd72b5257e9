#pragma once
// The desktop implementations of the host interfaces: the system clipboard,
// modal prompts, the save-file dialog and the system URL opener.

#include "host/HostInterfaces.h"
#include "host/HostServices.h"

class QLabel;
class QWidget;

namespace qy {

class SystemClipboard : public Clipboard
{
public:
    bool setText(const QString &text) override;
    QString text() const override;
};

class DialogPrompts : public Prompts
{
public:
    explicit DialogPrompts(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    std::optional<QString> askText(const QString &label, bool secret) override;
    bool confirm(const QString &title, const QString &text) override;

private:
    QWidget *m_parent;
};

class DialogFileSave : public FileSave
{
public:
    explicit DialogFileSave(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    std::optional<QString> save(const QString &suggestedName, const QByteArray &content, const QString &mimeType,
                                QString *error) override;

private:
    QWidget *m_parent;
};

// The launcher behind ExternalOpener: the system's default handler.
bool launchWithSystem(const QUrl &url);

// Routes a label's link clicks through the opener (allowed schemes only);
// other addresses are left alone.
void routeLinks(QLabel *label, ExternalOpener *opener);

} // namespace qy
