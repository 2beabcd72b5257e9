#include "app/AppServices.h"
#include "app/FileOpenDialog.h"
#include "app/SingleInstance.h"
#include "context/AppContext.h"
#include "frame/DesktopServices.h"
#include "frame/QuillaryApplication.h"
#include "frame/Theme.h"
#include "policy/PolicyConfirmDialog.h"
#include "reporting/UsageLedger.h"
#include "reporting/UsageLedgerService.h"
#include "screens/MainWindow.h"
#include "security/SecretVault.h"
#include "store/BootGuard.h"
#include "workspace/Identity.h"
#include "workspace/SetupDialog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    qy::QuillaryApplication app(argc, argv);

    // One running copy per user profile: a second start brings the running
    // window to the front and ends here, before it touches any file.
    qy::SingleInstance instance(qy::paths::appDataDir());
    if (!instance.claim())
        return 0;

    qy::theme::installFonts(app);

    // The vault's salt lives in the local data directory; without it there
    // is nowhere safe to keep the key.
    if (qy::SecretVault::defaultSaltPath().isEmpty()) {
        std::fputs("could not resolve app local data path\n", stderr);
        return 1;
    }

    // A settings file that can't be opened or saved never stops the start:
    // the store then runs in memory and the window says so.
    qy::SettingsStore store(qy::SettingsStore::defaultPath());
    if (!store.recoveryNote().isEmpty())
        qWarning().noquote() << store.recoveryNote();

    qy::AppContext ctx;
    ctx.store = &store;
    qy::registerCappedLists(ctx.cappedLists);
    // Before any screen reads a setting.
    qy::runBootGuard(store, QDateTime::currentMSecsSinceEpoch(), ctx.cappedLists, &qy::usage::repairStoredLedger);

    qy::SystemClipboard clipboard;
    qy::DialogPrompts prompts;
    qy::DialogFileSave fileSave;
    qy::DialogFileOpen fileOpen;
    qy::ExternalOpener opener(&qy::launchWithSystem);

    ctx.deployment = qy::DeploymentSettings::load(qy::DeploymentSettings::defaultFilePath());
    ctx.clipboard = &clipboard;
    ctx.prompts = &prompts;
    ctx.fileSave = &fileSave;
    ctx.fileOpen = &fileOpen;
    ctx.opener = &opener;
    try {
        qy::loadIdentity(store); // device and user ids exist from the first start on
    } catch (const qy::StoreError &e) {
        // A store that stops taking writes between its open and here: the
        // ids are made again on first use; the start goes on.
        qWarning("Quillary: identity not stored: %s", e.what());
    }
    qy::AppServices services(ctx);
    app.setDiagnostics(ctx.diagnostics);

    qy::MainWindow window(ctx);
    prompts.setParent(&window);
    fileSave.setParent(&window);
    fileOpen.setParent(&window);
    // Removing a policy card or clearing the library asks with buttons that
    // name the choice.
    services.policy().setConfirmHook(
        [&window](const qy::PolicyConfirmation &c) { return qy::execPolicyConfirmDialog(&window, c); });
    QObject::connect(&instance, &qy::SingleInstance::activationRequested, &window, &qy::MainWindow::bringToFront);
    services.start(&window);

    // Team usage counts refresh while a manager or admin screen is open, more
    // often while the window is in front, and soon after focus or the network
    // comes back.
    qy::UsageLedgerService &usage = services.usage();
    QObject::connect(&window.frame(), &qy::FrameController::screenChanged, &usage,
                     [&usage](qy::Screen s) { usage.setPollingScreenActive(s != qy::Screen::Agent); });
    usage.setPollingScreenActive(window.frame().screen() != qy::Screen::Agent);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &usage, [&usage](Qt::ApplicationState state) {
        usage.setWindowState(state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended,
                             state == Qt::ApplicationActive);
    });
    if (QNetworkInformation::loadDefaultBackend())
        QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, &usage,
                         [&usage](QNetworkInformation::Reachability r) {
                             if (r == QNetworkInformation::Reachability::Online)
                                 usage.networkOnline();
                         });
    window.show();

    // First launch on this device: the seat setup, once the loading screen is
    // gone. Not while settings can't be kept: the seat would be forgotten at
    // exit, and the real settings file most likely holds it already.
    bool firstLaunch = false;
    try {
        firstLaunch = store.isPersistent() && qy::prepareFirstLaunchSetup(store);
    } catch (const qy::StoreError &e) {
        qWarning("Quillary: first-launch check skipped: %s", e.what());
    }
    if (firstLaunch) {
        QTimer::singleShot(1400, &window, [&ctx, &window] {
            auto *dialog = new qy::SetupDialog(ctx, {}, &window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dialog, &qy::SetupDialog::setupSaved, &window,
                             [&window](const qy::SeatSetupResult &r) { window.frame().setRole(r.role); });
            dialog->open();
        });
    }

    // Start-up measurement for the benchmarks: report when the window is on
    // screen, then quit.
    if (qEnvironmentVariableIsSet("QUILLARY_STARTUP_REPORT")) {
        QTimer::singleShot(0, &window, [&sinceStart] {
            std::fprintf(stdout, "window_shown_ms=%lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        });
        QTimer::singleShot(2500, &app, [] {
            // Resident memory once start-up work (including the vault open) is done.
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        std::fprintf(stdout, "rss_after_start_kb=%s\n", line.mid(6).trimmed().split(' ').value(0).constData());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // A picture of the real window for visual checks under a virtual display.
    if (qEnvironmentVariableIsSet("QUILLARY_SCREENSHOT")) {
        QTimer::singleShot(3000, &window, [&window] {
            if (QScreen *screen = window.screen())
                screen->grabWindow(0).save(qEnvironmentVariable("QUILLARY_SCREENSHOT"));
        });
    }

    const int rc = app.exec();
    app.setDiagnostics(nullptr);
    return rc;
}
