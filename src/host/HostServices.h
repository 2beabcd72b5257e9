#pragma once
// The host's path service and external opener.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace qy {

namespace paths {
// Per-user (roaming) application data directory of com.quillary.desktop.
QString appDataDir();
// Per-user local application data directory (holds the vault's salt file).
// Empty optional when it can't be resolved.
std::optional<QString> localDataDir();
// Path segments joined with the platform separator.
QString join(const QStringList &segments);

// Profile files hold the settings and the sealed AI key, so only their owner
// may read them. On Linux and macOS folders are made 0700 and files 0600; on
// Windows the per-user folders' inherited access lists already do this and
// these calls only make sure the folder exists.
//
// Creates dir (and its parents) and restricts dir itself; false when it
// can't be created.
bool makePrivateDir(const QString &dir);
// Creates an empty owner-only file when none exists yet (an existing file is
// left as it is but restricted); false when it can't be created.
bool ensurePrivateFile(const QString &file);
// Restricts an existing file to its owner; a missing file is not an error.
void restrictToOwner(const QString &file);
} // namespace paths

// Opens http, https, mailto and tel addresses with the system's default
// handler; every other address is refused and nothing is opened. There is
// deliberately no "open with this program" variant.
class ExternalOpener
{
public:
    using Launcher = std::function<bool(const QUrl &)>;
    explicit ExternalOpener(Launcher launcher) : m_launcher(std::move(launcher)) {}

    static bool isAllowed(const QUrl &url);
    // "" on success, else the error text.
    QString openUrl(const QString &url) const;

private:
    Launcher m_launcher;
};

} // namespace qy
