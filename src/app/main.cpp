#include "app/AppContext.h"
#include "frame/MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("com.quillary.desktop"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLARY_VERSION));
    qy::SettingsStore store(qy::SettingsStore::defaultPath());
    qy::AppContext ctx;
    ctx.store = &store;
    ctx.deployment = qy::DeploymentSettings::load(qy::DeploymentSettings::defaultFilePath());
    qy::MainWindow w(ctx);
    w.show();
    return app.exec();
}
