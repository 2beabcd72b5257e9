/*
 * Points HOME and the XDG directories into the per-profile temporary directory and turns on
 * QStandardPaths test mode, saving the previous values and putting them back on destruction.
 * settingsPath then resolves through SettingsStore::defaultPath under those locations.
 */
#include "support/TestProfile.h"

#include "store/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>

namespace qy::test {

TestProfile::TestProfile()
{
    // Application and organization names feed the standard location paths, so they are fixed here
    // for every test.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("com.quillary.desktop"));
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    m_oldHome = qgetenv("HOME");
    // Test mode puts the standard locations under $HOME/.qttest.
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(m_dir.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(m_dir.path()).filePath(QStringLiteral("cache")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

TestProfile::~TestProfile()
{
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    qputenv("HOME", m_oldHome);
}

QString TestProfile::settingsPath() const { return SettingsStore::defaultPath(); }

} // namespace qy::test
