#pragma once
// The one window: header band, shell rail, sidebar (navigation, window
// mode, quick status), hero card, readiness strip and notice (admin), the
// screen inside its error boundary, the error line, the bar that pins the
// screen's main actions in the compact layout, and the loading, processing
// and blocked-role overlays. It renders FrameController's state.

#include "context/AppContext.h"
#include "frame/FrameController.h"

#include <QMainWindow>
#include <QPointer>

#include <array>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QScrollArea;
class QPushButton;

namespace qy {

class ErrorBoundary;
class HeaderBanner;
class Logo;
class NavItem;
class Pill;
class ReadinessCard;
class ScreenBase;
class ViewOnlyGuard;
class AgentScreen;
class ManagerScreen;
class AdminScreen;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext &ctx, QWidget *parent = nullptr);
    ~MainWindow() override;

    FrameController &frame() { return *m_frame; }
    ErrorBoundary *boundary(Screen s) const { return m_boundaries[size_t(s)]; }
    AgentScreen *agentScreen() const;
    ManagerScreen *managerScreen() const;
    AdminScreen *adminScreen() const;
    Logo *headerLogo() const { return m_logo; }
    // The minimum window size asked for by the current layout.
    QSize layoutMinimumSize() const;
    // A second start of the app asked for this window.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildHeader();
    QWidget *buildRail();
    QWidget *buildSidebar();
    QWidget *buildHero();
    QWidget *buildReadiness();
    void buildOverlays();
    void refresh();
    // The header logo shows the processing state of the running AI action.
    void showProcessingState(const QString &state);
    void applyAppearance();
    void applyLayout();
    void showCurrentScreen();
    void layoutOverlays();
    void showStorageDialog();
    void placeErrorLine();
    void placeHeader(bool compact);
    bool pinsActions() const;
    void placeNav();
    void alignPinnedActions();
    void updatePinnedActions();
    void announceError(const QString &text);

    AppContext &m_ctx;
    QPointer<FrameController> m_frame;
    ViewOnlyGuard *m_guard = nullptr;

    QWidget *m_root = nullptr;
    QScrollArea *m_scroll = nullptr;
    QFrame *m_shell = nullptr;
    QBoxLayout *m_body = nullptr;
    QBoxLayout *m_navLayout = nullptr;
    QBoxLayout *m_readyRow = nullptr;
    QFrame *m_sidebar = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    QFrame *m_quickStatus = nullptr;
    QHBoxLayout *m_pageLayout = nullptr;
    QVBoxLayout *m_shellLayout = nullptr;
    QGridLayout *m_headerGrid = nullptr;
    QLabel *m_brand = nullptr;
    QWidget *m_headerPills = nullptr;
    QLabel *m_subtitle = nullptr;
    QBoxLayout *m_navRow = nullptr;
    QLabel *m_navHeading = nullptr;
    QFrame *m_hero = nullptr;
    // The bar under the page that holds the current screen's main actions in
    // the compact layout.
    QFrame *m_dock = nullptr;
    QVBoxLayout *m_dockLayout = nullptr;
    QPointer<QWidget> m_pinned;
    QPointer<ScreenBase> m_pinnedOwner;
    bool m_pinning = false; // whether the window's size or layout asks for the bar
    QBoxLayout *m_errorHome = nullptr;
    HeaderBanner *m_banner = nullptr;
    Logo *m_logo = nullptr;
    QPushButton *m_appearanceButton = nullptr;
    Pill *m_configPill = nullptr;
    Pill *m_policyPill = nullptr;
    QWidget *m_rail = nullptr;
    QLabel *m_railMode = nullptr;
    QLabel *m_railProtected = nullptr;
    QLabel *m_railDirect = nullptr;
    QLabel *m_railVersioned = nullptr;
    QLabel *m_railWorkspace = nullptr;
    std::array<NavItem *, 3> m_nav{};
    QPushButton *m_standardButton = nullptr;
    QPushButton *m_compactButton = nullptr;
    QLabel *m_currentTitle = nullptr;
    QLabel *m_currentHero = nullptr;
    Pill *m_accessPill = nullptr;
    QLabel *m_kioskHint = nullptr;
    QPushButton *m_resetPin = nullptr;
    Pill *m_syncStatusPill = nullptr;
    QLabel *m_configVersionLabel = nullptr;
    QLabel *m_heroTitle = nullptr;
    QLabel *m_heroText = nullptr;
    Pill *m_layoutPill = nullptr;
    Pill *m_syncMessagePill = nullptr;
    Pill *m_durationPill = nullptr;
    QWidget *m_readiness = nullptr;
    std::array<ReadinessCard *, 3> m_readyCards{};
    Pill *m_noticePill = nullptr;
    QWidget *m_stack = nullptr; // the screens, only the current one shown
    std::array<ErrorBoundary *, 3> m_boundaries{};
    QFrame *m_errorLine = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_loadingOverlay = nullptr;
    QWidget *m_processingOverlay = nullptr;
    QWidget *m_blockedDialog = nullptr;
    QFrame *m_storageWarning = nullptr;
    QPointer<QWidget> m_focusBeforeBusy;
    bool m_storageDialogShown = false;
    bool m_overlayShown = false;
    bool m_closeSaved = false;
};

} // namespace qy
