#pragma once
// A fresh temporary profile per test: Qt's test mode keeps the standard
// locations away from the user's real data, and XDG variables point them at
// a temporary directory that disappears with the profile.

#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qy::test {

class TestProfile
{
public:
    TestProfile();
    ~TestProfile();
    QString root() const { return m_dir.path(); }
    QString settingsPath() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData, m_oldConfig, m_oldCache, m_oldHome;
};

} // namespace qy::test
