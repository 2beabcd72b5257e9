/*
 * Desktop implementations of the host interfaces, built on Qt widgets: clipboard, text and yes/no
 * prompts, a save-file dialog, launching URLs, and routing label links. The prompt and save
 * classes keep a parent widget pointer, which they pass to each dialog they open.
 */
#include "frame/DesktopServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>

namespace qy {

bool SystemClipboard::setText(const QString &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    // A write is reported as successful only when the clipboard exists and reading it back gives
    // the same text.
    cb->setText(text);
    // Some platforms refuse silently; reading back tells.
    return cb->text() == text;
}

QString SystemClipboard::text() const
{
    QClipboard *cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}

std::optional<QString> DialogPrompts::askText(const QString &label, bool secret)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, QStringLiteral("Quillary"), label,
                                                 secret ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
    // Cancel returns nullopt. An accepted empty answer returns an empty string, so callers can
    // tell the two apart.
    if (!ok)
        return std::nullopt;
    return answer;
}

bool DialogPrompts::confirm(const QString &title, const QString &text)
{
    // Only an explicit Yes counts; No, or closing the box, gives false.
    return QMessageBox::question(m_parent, title, text) == QMessageBox::Yes;
}

std::optional<QString> DialogFileSave::save(const QString &suggestedName, const QByteArray &content,
                                            const QString &, QString *error)
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(suggestedName);
    // The dialog starts in the user's download folder with the suggested name filled in.
    // Cancelling returns an empty path, which gives nullopt.
    const QString path = QFileDialog::getSaveFileName(m_parent, QStringLiteral("Save file"), start);
    if (path.isEmpty())
        return std::nullopt;
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves any existing file untouched. In each of these cases the error text is
    // reported.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    return path;
}

bool launchWithSystem(const QUrl &url) { return QDesktopServices::openUrl(url); }

void routeLinks(QLabel *label, ExternalOpener *opener)
{
    // Automatic opening is turned off so that every click goes through the lambda. There, a link
    // opens only when an opener is given and ExternalOpener::isAllowed accepts it; otherwise the
    // click does nothing.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    QObject::connect(label, &QLabel::linkActivated, label, [opener](const QString &link) {
        if (opener && ExternalOpener::isAllowed(QUrl(link)))
            opener->openUrl(link);
    });
}

} // namespace qy
