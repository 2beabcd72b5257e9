// quillary-cli: the product's engines and provider call from a terminal.
#include "cli/CliCommand.h"
#include "common/JsText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QStringDecoder>

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qy::cli {
namespace {

// A registry value: the usage line shown by usageText and the runner that main calls with the
// arguments after the command name.
struct Entry
{
    const char *usage;
    Runner run;
};

QMap<QString, Entry> &registry()
{
    // A function-local static is built on first use, so Registration constants in other files can
    // insert into it during their own static initialization whatever the order.
    static QMap<QString, Entry> r;
    return r;
}

QString usageText()
{
    QString out = QStringLiteral("Usage: quillary-cli <command> [options]\n       quillary-cli --help | --version\n");
    if (!registry().isEmpty())
        out += QStringLiteral("Commands:\n");
    // QMap iterates in key order, so commands are listed alphabetically by name.
    for (const Entry &e : registry())
        out += QStringLiteral("  ") + QString::fromUtf8(e.usage) + QLatin1Char('\n');
    return out;
}

// The locale named by LC_ALL, else LC_NUMERIC, else LANG ("de_DE.UTF-8").
QLocale environmentLocale()
{
    // The first non-empty variable decides. Text after "." and "@" is cut, so "de_DE.UTF-8"
    // becomes "de_DE"; "C", "POSIX" and no variable at all give QLocale::c().
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        QString v = qEnvironmentVariable(name);
        if (v.isEmpty())
            continue;
        v = v.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        if (v == QLatin1String("C") || v == QLatin1String("POSIX"))
            return QLocale::c();
        return QLocale(v);
    }
    return QLocale::c();
}

} // namespace

Registration::Registration(const char *name, const char *usage, Runner run)
{
    registry().insert(QString::fromUtf8(name), Entry{usage, run});
}

QString readStdin()
{
    QFile in;
    // If stdin cannot be opened the command sees empty input instead of an error.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return QString();
    // Piped text is what a paste would be: a leading byte-order mark is part
    // of it (fromUtf8 would drop it, so originalText would differ).
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(in.readAll());
}

void writeStdout(const QString &text)
{
    // Text is written as UTF-8 bytes and flushed after every call, so nothing stays buffered when
    // the process exits or writes to the other stream.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeStderr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int usageError(const char *usage)
{
    writeStderr(QStringLiteral("Usage: quillary-cli ") + QString::fromUtf8(usage) + QLatin1Char('\n'));
    // Status 2 marks a usage error, apart from the status 1 that commands return for unreadable
    // files or bad content.
    return 2;
}

std::optional<Options> Options::parse(const QStringList &args, const QStringList &allowedValued,
                                      const QStringList &allowedFlags)
{
    Options o;
    // Example: ["--limit", "5"] stores limit=5; ["5"], ["--limit"] or ["--other"] give nullopt. A
    // valued option takes the next argument as its value even if it starts with "--".
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!a.startsWith(QLatin1String("--")))
            return std::nullopt;
        const QString name = a.mid(2);
        if (allowedFlags.contains(name)) {
            o.m_flags.append(name);
        } else if (allowedValued.contains(name)) {
            if (i + 1 >= args.size())
                return std::nullopt;
            o.m_values.insert(name, args.at(++i));
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// An absent option yields the fallback; a present one must parse as a non-negative qint64, so "12"
// gives 12 while "-1", "abc" or "" give nullopt.
std::optional<qint64> Options::integer(const QString &name, qint64 fallback) const
{
    if (!m_values.contains(name))
        return fallback;
    bool ok = false;
    const qint64 v = m_values.value(name).toLongLong(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

std::optional<QString> readTextFile(const QString &path)
{
    QFile f(path);
    // An unopenable path gives nullopt; the contents are decoded as UTF-8.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

} // namespace qy::cli

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Binary mode keeps the C runtime from translating line endings in piped text; stderr is not
    // switched.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("com.quillary.desktop"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLARY_VERSION));
    // The locale is set before any command runs, so groupedLocale and the local date helpers
    // follow LC_ALL, LC_NUMERIC or LANG.
    qy::setUserLocale(qy::cli::environmentLocale());
    // mid(1) drops the program name; the first remaining argument is the command or a top-level
    // option.
    const QStringList args = app.arguments().mid(1);
    using namespace qy::cli;
    if (args.isEmpty()) {
        writeStderr(usageText());
        return 2;
    }
    const QString &cmd = args.first();
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
        writeStdout(usageText());
        return 0;
    }
    if (cmd == QLatin1String("--version")) {
        writeStdout(QStringLiteral("quillary-cli " QUILLARY_VERSION "\n"));
        return 0;
    }
    // An unknown command prints the full usage to stderr and exits with 2, the same as no
    // arguments.
    const auto it = registry().constFind(cmd);
    if (it == registry().constEnd()) {
        writeStderr(usageText());
        return 2;
    }
    // The runner gets only the arguments after the command name, and its return value becomes the
    // process exit status.
    return it->run(args.mid(1));
}
