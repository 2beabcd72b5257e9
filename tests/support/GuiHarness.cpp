/*
 * Builds a whole-window test fixture. The constructor installs theme fonts when a QApplication
 * exists, opens the settings store on the temporary profile, and points every AppContext slot at a
 * harness-owned fake. The external opener appends URLs to opened and reports success instead of
 * launching anything. window() replaces any earlier MainWindow, and services() creates AppServices
 * once on first use. restartStore() drops both before reopening the store, so nothing keeps
 * pointing at the old one. saveScreenshot and squeezedWidgets are free helpers that tests use to
 * inspect layouts.
 */
#include "support/GuiHarness.h"

#include "frame/Theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>

namespace qy::testgui {

Harness::Harness()
{
    // qobject_cast yields null when the test runs on a plain QCoreApplication, and then font
    // installation is skipped.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        theme::installFonts(*app);
    // profile is declared before store, so by this point the environment already points the
    // settings path into the temporary directory.
    store = std::make_unique<SettingsStore>(profile.settingsPath());
    // opened is declared before opener, so the list this lambda appends to outlives the opener.
    opener = std::make_unique<ExternalOpener>([this](const QUrl &u) {
        opened.append(u.toString());
        return true;
    });
    // ctx holds raw pointers into this Harness, so a context or window built on it is only usable
    // while the Harness lives.
    ctx.store = store.get();
    ctx.clipboard = &clipboard;
    ctx.prompts = &prompts;
    ctx.fileSave = &fileSave;
    ctx.fileOpen = &fileOpen;
    ctx.diagnostics = &diagnostics;
    ctx.events = &events;
    ctx.opener = opener.get();
    registerCappedLists(ctx.cappedLists);
}

Harness::~Harness()
{
    // The window and then the services are torn down explicitly, because m_services is declared
    // after m_window and would otherwise be destroyed first. profile, declared first, goes last,
    // so the temporary directory disappears only after the store is gone.
    destroyWindow();
    m_services.reset();
}

AppServices &Harness::services(SecretVaultApi *vault)
{
    // vault only matters on the first call; later calls return the existing services and ignore
    // it.
    if (!m_services)
        m_services = std::make_unique<AppServices>(ctx, vault);
    return *m_services;
}

MainWindow &Harness::window(bool skipLoading)
{
    // Only one window exists at a time; a reference returned by an earlier call dangles after
    // this.
    destroyWindow();
    m_window = std::make_unique<MainWindow>(ctx);
    m_window->show();
    if (skipLoading)
        m_window->frame().finishLoading();
    // Lets the show and layout events run before the test inspects the window.
    QCoreApplication::processEvents();
    return *m_window;
}

void Harness::destroyWindow()
{
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
}

void Harness::restartStore()
{
    destroyWindow();
    // The services hold the old store; a restart makes them again on demand.
    m_services.reset();
    // The services had replaced these two slots, so the recording fakes are put back.
    ctx.events = &events;
    ctx.diagnostics = &diagnostics;
    // The old store is destroyed before the new one opens the same file, so the two are never open
    // together.
    store.reset();
    store = std::make_unique<SettingsStore>(profile.settingsPath());
    ctx.store = store.get();
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    // The whole scrolling page as well, so content below the fold can be seen.
    if (QWidget *page = widget->findChild<QWidget *>(QStringLiteral("page"))) {
        // Resizes the page to its size hint so the grab covers content beyond the scroll viewport.
        page->adjustSize();
        page->grab().save(QDir(dir).filePath(name + QStringLiteral("-full.png")));
    }
    return path;
}

QStringList squeezedWidgets(QWidget *root)
{
    QStringList out;
    for (QWidget *x : root->findChildren<QWidget *>()) {
        // Hidden widgets are skipped, and so are widgets with an Ignored horizontal policy, since
        // a layout may give those any width.
        if (!x->isVisible() || x->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        // The one-pixel allowance absorbs rounding in size hints.
        if (x->width() < x->minimumSizeHint().width() - 1)
            out << QStringLiteral("%1 %2 is %3 px wide, needs %4")
                       .arg(QLatin1String(x->metaObject()->className()), x->objectName())
                       .arg(x->width())
                       .arg(x->minimumSizeHint().width());
        auto *l = qobject_cast<QLabel *>(x);
        if (!l || l->text().isEmpty())
            continue;
        // Wrapping labels are judged by height for their current width, and single-line labels by
        // width against their size hint.
        if (l->wordWrap() ? l->height() < l->heightForWidth(l->width()) - 1 : l->width() < l->sizeHint().width() - 1)
            out << QStringLiteral("label %1 '%2' %3x%4 (needs %5x%6)")
                       .arg(l->objectName(), l->text().left(40))
                       .arg(l->width())
                       .arg(l->height())
                       .arg(l->sizeHint().width())
                       .arg(l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height());
    }
    return out;
}

} // namespace qy::testgui
