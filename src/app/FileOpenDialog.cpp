/*
 * Opens Qt file dialogs parented to the window, starting each in the folder of the last successful
 * pick.
 */
#include "app/FileOpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace qy {

QString DialogFileOpen::startDir() const
{
    // The documents folder is used until the first pick.
    return m_lastDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : m_lastDir;
}

void DialogFileOpen::remember(const QString &path) { m_lastDir = QFileInfo(path).absolutePath(); }

std::optional<QString> DialogFileOpen::openFile(const QString &title, const QStringList &nameFilters)
{
    // Filters are joined with ";;" for Qt, so {"Text (*.txt)", "All (*)"} gives "Text (*.txt);;All
    // (*)".
    const QString path =
        QFileDialog::getOpenFileName(m_parent, title, startDir(), nameFilters.join(QStringLiteral(";;")));
    // A cancelled dialog returns an empty path, and the remembered folder then stays as it was.
    if (path.isEmpty())
        return std::nullopt;
    remember(path);
    return path;
}

QStringList DialogFileOpen::openFiles(const QString &title, const QStringList &nameFilters)
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(m_parent, title, startDir(), nameFilters.join(QStringLiteral(";;")));
    if (!paths.isEmpty())
        remember(paths.first());
    return paths;
}

} // namespace qy
