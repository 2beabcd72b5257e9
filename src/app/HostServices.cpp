/*
 * Resolves the app's data folders, joins path segments, and opens only http, https, mailto and tel
 * addresses through the injected launcher.
 */
#include "app/HostServices.h"

#include <QDir>
#include <QStandardPaths>

namespace qy {

QString paths::appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> paths::localDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An empty location means Qt couldn't resolve one; it is reported as nullopt, unlike
    // appDataDir.
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

QString paths::join(const QStringList &segments)
{
    QString out;
    for (const QString &s : segments) {
        // Empty segments are skipped, so {"a", "", "b"} gives "a/b", shown as "a\b" on Windows.
        if (s.isEmpty())
            continue;
        out = out.isEmpty() ? s : QDir(out).filePath(s);
    }
    return QDir::toNativeSeparators(out);
}

bool ExternalOpener::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
        || scheme == QLatin1String("tel");
}

QString ExternalOpener::openUrl(const QString &text) const
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isAllowed(url))
        return QStringLiteral("Only http, https, mailto and tel addresses can be opened.");
    // A missing launcher counts as a failed open; an empty string means the address was opened.
    if (!m_launcher || !m_launcher(url))
        return QStringLiteral("The system could not open the address.");
    return QString();
}

} // namespace qy
