#pragma once
// The desktop's file-open picker behind the FileOpen interface.

#include "host/HostInterfaces.h"

class QWidget;

namespace qy {

class DialogFileOpen : public FileOpen
{
public:
    explicit DialogFileOpen(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    std::optional<QString> openFile(const QString &title, const QStringList &nameFilters) override;
    QStringList openFiles(const QString &title, const QStringList &nameFilters) override;

private:
    QString startDir() const;
    void remember(const QString &path);
    QWidget *m_parent;
    // The folder of the last pick, so a batch import over several picks
    // doesn't start from the documents folder every time.
    QString m_lastDir;
};

} // namespace qy
