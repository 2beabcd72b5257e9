/*
 * Opens the main window at four sizes in the dark theme, one of them in compact layout. For each,
 * it logs where the ticket, generate, transcript, output and error widgets sit inside the page's
 * scroll viewport, logs the transcript's line spacing, and saves a screenshot. It asserts nothing;
 * its output is meant to be read by hand.
 */
#include "frame/MainWindow.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"
#include "wrap/AgentScreen.h"
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QtTest>
using namespace qy;
using namespace qy::testgui;
class TestFirstViewProbe : public QObject
{
    Q_OBJECT
private slots:
    void probe()
    {
        struct Size { int w, h; bool compact; };
        for (bool dark : {true}) {
        for (const Size s : {Size{1280, 800, false}, Size{960, 720, false}, Size{600, 760, true}, Size{1280, 860, false}}) {
            Harness h;
            if (s.compact) h.store->writeText(key::layoutMode, "compact");
            MainWindow &w = h.window();
            w.frame().setDark(dark);
            w.resize(s.w, s.h);
            // Spins the event loop for 200 ms so the resize and relayout have run before positions
            // are read.
            QTest::qWait(200);
            auto *vp = w.findChild<QScrollArea *>("pageScroll")->viewport();
            auto y = [&](const char *n) {
                QWidget *x = w.findChild<QWidget *>(n);
                // Maps the widget's origin into viewport coordinates, so a bottom larger than the
                // viewport height means the widget extends below the first screen.
                QPoint p = x->mapTo(vp, QPoint(0, 0));
                return QString("%1 y=%2 h=%3 bottom=%4").arg(n).arg(p.y()).arg(x->height()).arg(p.y() + x->height());
            };
            qInfo().noquote() << QString("%1x%2 %3 window=%4x%5 viewport h=%6").arg(s.w).arg(s.h).arg(s.compact ? "compact" : "standard").arg(w.width()).arg(w.height()).arg(vp->height());
            for (const char *n : {"ticketIdField", "generateWrapButton", "transcriptField", "wrapOutputField", "errorLine"})
                qInfo().noquote() << "   " << y(n);
            int line = w.findChild<QPlainTextEdit *>("transcriptField")->fontMetrics().lineSpacing();
            qInfo().noquote() << "    line spacing" << line;
            saveScreenshot(&w, QString("probe-%1x%2-%3").arg(s.w).arg(s.h).arg(s.compact ? "compact" : "standard"));
        }
        }
    }
};
QTEST_MAIN(TestFirstViewProbe)
#include "TestFirstViewProbe.moc"
