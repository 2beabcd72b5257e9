// quillary-cli generate: the provider call from a terminal, with the same
// gateway and deployment settings as the desktop app. The key comes only from
// the environment so it never shows up in a process list or shell history.
#include "cli/CliCommand.h"
#include "common/JsText.h"
#include "gateway/ProviderGateway.h"
#include "host/DeploymentSettings.h"

#include <QCoro/QCoroTask>

#include <QNetworkAccessManager>

namespace qy::cli {
namespace {

constexpr const char *generateUsage = "generate --provider P [--model M] [--base-url U]   (prompt on stdin, key in QUILLARY_API_KEY)";

struct Outcome
{
    bool ok = false;
    QString text;
};

// QCoro::waitFor never returns for a task that throws, so the failure is
// caught inside a coroutine and handed back as a value.
QCoro::Task<Outcome> runGenerate(ProviderGateway &gateway, GenerationRequest request)
{
    Outcome out;
    try {
        auto call = gateway.generateText(std::move(request));
        out.text = co_await call;
        out.ok = true;
    } catch (const GatewayError &e) {
        out.text = e.message();
    } catch (const std::exception &e) {
        out.text = QString::fromUtf8(e.what());
    }
    co_return out;
}

int runGenerateCommand(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("provider"), QStringLiteral("model"), QStringLiteral("base-url")}, {});
    if (!opts || !opts->has(QStringLiteral("provider")))
        return usageError(generateUsage);

    GenerationRequest request;
    request.provider = normalizeProvider(opts->value(QStringLiteral("provider")));
    request.model = opts->value(QStringLiteral("model"));
    request.baseUrl = jsTrim(opts->value(QStringLiteral("base-url")));
    request.apiKey = jsTrim(qEnvironmentVariable("QUILLARY_API_KEY"));
    request.inputText = readStdin();

    const DeploymentSettings settings = DeploymentSettings::load(DeploymentSettings::defaultFilePath());
    QNetworkAccessManager network;
    ProviderGateway gateway(&network, settings);
    const QString providerId = request.provider;
    const Outcome out = QCoro::waitFor(runGenerate(gateway, std::move(request)));
    if (!out.ok) {
        writeStderr(explainError(providerId, out.text, u"generate") + QLatin1Char('\n'));
        return 1;
    }
    writeStdout(out.text);
    return 0;
}

const Registration reg{"generate", generateUsage, &runGenerateCommand};

} // namespace
} // namespace qy::cli
