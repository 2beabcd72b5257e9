#include "app/AppContext.h"
#include "app/ConsoleSinks.h"
#include "frame/BootGuard.h"
#include "frame/DesktopServices.h"
#include "frame/MainWindow.h"
#include "frame/QuillaryApplication.h"
#include "frame/Theme.h"

#include <QDateTime>

int main(int argc, char **argv)
{
    qy::QuillaryApplication app(argc, argv);
    qy::theme::installFonts(app);

    qy::SettingsStore store(qy::SettingsStore::defaultPath());
    if (!store.recoveryNote().isEmpty())
        qWarning().noquote() << store.recoveryNote();
    // Before any screen reads a setting.
    qy::runBootGuard(store, QDateTime::currentMSecsSinceEpoch());

    qy::SystemClipboard clipboard;
    qy::DialogPrompts prompts;
    qy::DialogFileSave fileSave;
    qy::ExternalOpener opener(&qy::launchWithSystem);
    qy::ConsoleDiagnostics diagnostics;

    qy::AppContext ctx;
    ctx.store = &store;
    ctx.deployment = qy::DeploymentSettings::load(qy::DeploymentSettings::defaultFilePath());
    ctx.clipboard = &clipboard;
    ctx.prompts = &prompts;
    ctx.fileSave = &fileSave;
    ctx.opener = &opener;
    ctx.diagnostics = &diagnostics;
    app.setDiagnostics(&diagnostics);

    qy::MainWindow window(ctx);
    prompts.setParent(&window);
    fileSave.setParent(&window);
    window.show();
    const int rc = app.exec();
    app.setDiagnostics(nullptr);
    return rc;
}
