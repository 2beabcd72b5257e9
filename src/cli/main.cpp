// quillary-cli: the product's engines and provider call from a terminal.
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char *usageText()
{
    return "Usage: quillary-cli <command> [options]\n"
           "       quillary-cli --help | --version\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("com.quillary.desktop"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(usageText(), stderr);
        return 2;
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::fputs("quillary-cli " QUILLARY_VERSION "\n", stdout);
        return 0;
    }
    std::fputs(usageText(), stderr);
    return 2;
}
