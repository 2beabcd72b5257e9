#pragma once
// quillary-cli commands register themselves here, one file per subsystem, so
// each engine's commands live next to each other and main() stays a dispatcher.
//
//   static const qy::cli::Registration reg{"guard-output", "guard-output < text", &runGuardOutput};
//
// A command returns its exit code: 0 success, 1 a failure of the action,
// 2 bad arguments (after printing its usage line to stderr via usageError()).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace qy::cli {

using Runner = int (*)(const QStringList &args);

struct Registration
{
    Registration(const char *name, const char *usage, Runner run);
};

// Reads all of stdin as UTF-8.
QString readStdin();
// Writes text to stdout as UTF-8, exactly (no newline added).
void writeStdout(const QString &text);
void writeStderr(const QString &text);
// Prints "Usage: quillary-cli {usage}" to stderr and returns 2.
int usageError(const char *usage);

// Small option parser: --name value pairs and bare --flags.
class Options
{
public:
    // allowedValued: options taking a value; allowedFlags: bare flags.
    // Returns nullopt on an unknown option, a missing value or a stray argument.
    static std::optional<Options> parse(const QStringList &args, const QStringList &allowedValued,
                                        const QStringList &allowedFlags);
    bool has(const QString &name) const { return m_values.contains(name) || m_flags.contains(name); }
    QString value(const QString &name, const QString &fallback = QString()) const
    {
        return m_values.value(name, fallback);
    }
    // Integer option; nullopt when present but not a non-negative integer.
    std::optional<qint64> integer(const QString &name, qint64 fallback) const;

private:
    QHash<QString, QString> m_values;
    QStringList m_flags;
};

// Reads a whole file as UTF-8; nullopt when it can't be read.
std::optional<QString> readTextFile(const QString &path);

} // namespace qy::cli
