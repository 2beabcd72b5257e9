/*
 * Sets the main window's object name, title, 1280×860 starting size and 640×560 minimum.
 */
#include "frame/MainWindow.h"

namespace qy {
MainWindow::MainWindow(AppContext &ctx, QWidget *parent)
    : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quillary"));
    resize(1280, 860);
    setMinimumSize(640, 560);
}
} // namespace qy
