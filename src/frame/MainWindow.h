/*
 * Declares the main window, which holds a reference to the app context.
 */
#pragma once
#include "app/AppContext.h"
#include <QMainWindow>

namespace qy {
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext &ctx, QWidget *parent = nullptr);

private:
    AppContext &m_ctx;
};
} // namespace qy
