#pragma once
// Settings that users don't edit: read once at start from
// quillary-deployment.json beside the executable, then overridden by
// environment variables. Secrets among them are never logged or shown.

#include <QProcessEnvironment>
#include <QString>

namespace qy {

struct DeploymentSettings
{
    QString teamServiceUrl;        // empty disables every remote call
    QString teamServiceCredential; // organisation credential for the team service
    QString vaultPassword = QStringLiteral("brindle-moss-key-04");
    QString fallbackLabel = QStringLiteral("Tinsel harbor sealed cache phrase rev seven");
    QString openaiApiBase = QStringLiteral("https://api.openai.com");
    QString geminiApiBase = QStringLiteral("https://generativelanguage.googleapis.com");
    QString anthropicApiBase = QStringLiteral("https://api.anthropic.com");

    // Defaults, then the JSON file (when present and readable), then the
    // environment. Unknown fields and wrong types in the file are ignored.
    static DeploymentSettings load(const QString &jsonFilePath,
                                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    // quillary-deployment.json beside the running executable.
    static QString defaultFilePath();
    // What load() found wrong with the file ("" when nothing); never holds secrets.
    QString loadProblem;
};

} // namespace qy
