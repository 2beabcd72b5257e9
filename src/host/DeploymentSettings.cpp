/*
 * Builds DeploymentSettings in three layers: member defaults, then string values from a JSON
 * object file, then environment variables. Each later layer overwrites earlier ones field by
 * field. One table maps each field to its JSON key and environment variable name through a pointer
 * to member, so both passes share it. A file that can't be read or parsed only sets loadProblem;
 * the environment pass still runs.
 */
#include "host/DeploymentSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace qy {

QString DeploymentSettings::defaultFilePath()
{
    // Resolved against the executable's directory, not the current working directory.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillary-deployment.json"));
}

DeploymentSettings DeploymentSettings::load(const QString &jsonFilePath, const QProcessEnvironment &env)
{
    DeploymentSettings s;
    struct Field
    {
        const char *json;
        const char *envName;
        // Pointer to a QString member of DeploymentSettings, written through s.*member in both
        // passes.
        QString DeploymentSettings::*member;
    };
    static const Field fields[] = {
        {"teamServiceUrl", "QUILLARY_TEAM_SERVICE_URL", &DeploymentSettings::teamServiceUrl},
        {"teamServiceCredential", "QUILLARY_TEAM_SERVICE_CREDENTIAL", &DeploymentSettings::teamServiceCredential},
        {"vaultPassword", "QUILLARY_VAULT_PASSWORD", &DeploymentSettings::vaultPassword},
        {"fallbackLabel", "QUILLARY_FALLBACK_LABEL", &DeploymentSettings::fallbackLabel},
        {"openaiApiBase", "QUILLARY_OPENAI_API_BASE", &DeploymentSettings::openaiApiBase},
        {"geminiApiBase", "QUILLARY_GEMINI_API_BASE", &DeploymentSettings::geminiApiBase},
        {"anthropicApiBase", "QUILLARY_ANTHROPIC_API_BASE", &DeploymentSettings::anthropicApiBase},
    };

    // An empty path or a missing file is not a problem: loadProblem stays empty and only the
    // environment overrides apply.
    if (!jsonFilePath.isEmpty() && QFile::exists(jsonFilePath)) {
        QFile f(jsonFilePath);
        if (!f.open(QIODevice::ReadOnly)) {
            s.loadProblem = QStringLiteral("Deployment settings file could not be read.");
        } else {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            // A parse error and a JSON document that is not an object get the same problem text,
            // and no values from the file are taken.
            if (err.error != QJsonParseError::NoError || !doc.isObject()) {
                s.loadProblem = QStringLiteral("Deployment settings file is not a JSON object; defaults are used.");
            } else {
                const QJsonObject o = doc.object();
                for (const Field &field : fields) {
                    const QJsonValue v = o.value(QLatin1String(field.json));
                    // Only string values are copied; a number, null or absent key leaves the
                    // current value.
                    if (v.isString())
                        s.*(field.member) = v.toString();
                }
            }
        }
    }
    for (const Field &field : fields) {
        const QString name = QLatin1String(field.envName);
        // contains() tests presence, so a variable set to an empty value still overrides the file
        // or default value with that empty text.
        if (env.contains(name))
            s.*(field.member) = env.value(name);
    }
    return s;
}

} // namespace qy
