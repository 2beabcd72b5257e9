/*
 * Implements path helpers for the application's data directories and owner-only permissions, plus
 * the scheme check and launch of ExternalOpener. makePrivateDir and ensurePrivateFile create their
 * target when needed and then, on non-Windows systems, narrow its permissions to the owner;
 * restrictToOwner does only the narrowing. openUrl returns an empty string on success, or a
 * message for the user.
 */
#include "host/HostServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qy {

QString paths::appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> paths::localDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // QStandardPaths gives an empty string when it cannot determine a location, which is turned
    // into an empty optional here.
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

QString paths::join(const QStringList &segments)
{
    QString out;
    for (const QString &s : segments) {
        // Empty segments are skipped; for example, join({"a", "", "b"}) gives a/b, shown with
        // native separators (a\b on Windows).
        if (s.isEmpty())
            continue;
        // QDir::filePath returns an absolute segment unchanged, so an absolute later segment
        // replaces everything before it.
        out = out.isEmpty() ? s : QDir(out).filePath(s);
    }
    return QDir::toNativeSeparators(out);
}

namespace {
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
} // namespace

bool paths::makePrivateDir(const QString &dir)
{
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
#ifndef Q_OS_WIN
    // The result of setPermissions is not checked, so the return value depends only on mkpath.
    QFile::setPermissions(dir, kOwnerDir);
#endif
    return true;
}

bool paths::ensurePrivateFile(const QString &file)
{
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        // Created with the owner-only mode in one step, so the file is
        // never readable by others, not even for a moment.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
            return QFileInfo::exists(file); // lost a race with another creator
        f.close();
    }
    // Also narrows a file that already existed, whatever mode it had.
    restrictToOwner(file);
    return true;
}

void paths::restrictToOwner(const QString &file)
{
#ifndef Q_OS_WIN
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, kOwnerFile);
#else
    Q_UNUSED(file);
#endif
}

bool ExternalOpener::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // The scheme is lowercased first, so HTTPS addresses pass, while file and any other scheme are
    // refused.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
        || scheme == QLatin1String("tel");
}

QString ExternalOpener::openUrl(const QString &text) const
{
    // Parsed in strict mode from the trimmed text; a malformed address becomes invalid and fails
    // isAllowed.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isAllowed(url))
        return QStringLiteral("Only http, https, mailto and tel addresses can be opened.");
    // A missing launcher gets the same message as a launch that returned false.
    if (!m_launcher || !m_launcher(url))
        return QStringLiteral("The system could not open the address.");
    return QString();
}

} // namespace qy
