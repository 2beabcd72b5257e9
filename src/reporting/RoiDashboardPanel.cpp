/*
 * Builds and updates the widgets of the ROI panel from RoiDashboardModel. The panel is a
 * CollapsiblePanel whose content is built by buildContent. That content holds a MainContent
 * section (configuration fields, option and export buttons, usage ledger) and seven collapsible
 * previews, and each preview builds its Section only when its build function is called. Every
 * Section that is built is recorded by track. On each model signal, render reads the model's view
 * once, passes it to every Section that still exists, and then sets the preview headers' badges
 * and tones. Editors write straight into the model's setters, and the model's signals bring render
 * back, so the on-screen values are always rewritten from the model.
 */
#include "reporting/RoiDashboardPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "frame/Theme.h"
#include "host/Async.h"
#include "reporting/PdfReport.h"
#include "reporting/RoiChartWidgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qy {
namespace {

// The same text heads the outer panel and is returned by title().
const QString kTitle = QStringLiteral("Operational Value / ROI Report");
const QString kHint = QStringLiteral("Translate manager activity into a leadership-ready productivity story with "
                                     "transparent assumptions, formulas, and department context.");
// ChartStack shows this label in place of chart rows whenever the view has no chart rows.
const QString kNoChart = QStringLiteral("Not enough manager activity exists yet to render a meaningful chart.");
// AgentsPreview shows this label instead of the table when the view has no agent rows.
const QString kNoAgents = QStringLiteral("No agent-level rows are available yet for this date range.");
// The custom range's date fields show this while no date is chosen.
const QDate kNoDate(2000, 1, 1);

// Maps the view's tone names onto Tone. Any other name, including "neutral" and the empty string,
// falls through to Tone::Neutral.
Tone toneOf(const QString &name)
{
    if (name == QLatin1String("success"))
        return Tone::Success;
    if (name == QLatin1String("warning"))
        return Tone::Warning;
    if (name == QLatin1String("danger"))
        return Tone::Danger;
    return Tone::Neutral;
}

// The tone is stored as a dynamic property that the style sheet selects on. Qt does not
// re-evaluate property selectors by itself, so repolish is needed after a change. The early return
// skips that restyle when the tone is the same.
void setFrameTone(QWidget *w, const QString &tone)
{
    if (w->property("qyTone").toString() == tone)
        return;
    w->setProperty("qyTone", tone);
    theme::repolish(w);
}

// Writes the label only when the text differs, so repeated renders of an unchanged view leave each
// label untouched.
void setText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// A styled container: the "panel" role property drives its look. Its vertical layout has fixed
// margins and spacing, and callers add to it through layout().
QFrame *box(const QString &objectName, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    auto *l = new QVBoxLayout(f);
    l->setContentsMargins(14, 12, 14, 14);
    l->setSpacing(8);
    return f;
}

// The accessible name repeats the visible heading, so assistive tools announce the box by its
// title.
QLabel *boxTitle(const QString &text, QWidget *parent)
{
    auto *l = makeLabel(text, "cardTitle", parent);
    l->setAccessibleName(text);
    return l;
}

// Fixes the edit's height to `rows` text lines, plus the document margin on both sides, plus 2×8
// and 2 more pixels. Example: line spacing 16, 9 rows, margin 4 gives 144 + 8 + 16 + 2 = 170.
// Minimum and maximum are equal, so the layout can neither squeeze nor stretch it.
void setRows(QPlainTextEdit *edit, int rows)
{
    const int h = edit->fontMetrics().lineSpacing() * rows + int(edit->document()->documentMargin() * 2) + 2 * 8 + 2;
    edit->setMinimumHeight(h);
    edit->setMaximumHeight(h);
}

// Stat cards in a grid of up to `columns` columns; one column when compact.
class CardGrid : public QWidget
{
public:
    // Margins are zero so the cards line up with the edges of the surrounding section.
    CardGrid(int columns, QWidget *parent)
        : QWidget(parent), m_columns(columns), m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(10);
    }
    // Cards are created only when stats outgrow them and are never removed here. Each new card
    // takes the stat at the next free index and the object name prefix + index (for example
    // "roiLedgerCard0"). A card's label is set only when it is created. The second loop then
    // refreshes value, hint and tone of the first stats.size() cards.
    void setCards(const QList<RoiStat> &stats, const QString &prefix)
    {
        while (m_cards.size() < stats.size()) {
            const RoiStat &s = stats.at(m_cards.size());
            auto *card = new MetricCard(s.label, s.value, s.hint, toneOf(s.tone), this);
            card->setObjectName(prefix + QString::number(m_cards.size()));
            card->setAccessibleName(s.label);
            m_cards.append(card);
            relayout();
        }
        for (qsizetype i = 0; i < stats.size(); ++i) {
            const RoiStat &s = stats.at(i);
            MetricCard *card = m_cards.at(i);
            card->setValue(s.value);
            card->setHint(s.hint, toneOf(s.tone));
            setFrameTone(card, s.tone);
        }
    }
    // Returns early when unchanged, so a render that repeats the same compact flag does not pull
    // every card out of the grid and put it back.
    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        relayout();
    }

private:
    // Re-adds all cards in row-major order: card i goes to row i / cols, column i % cols. Example:
    // 7 ledger cards at 4 columns fill row 0 with four cards and row 1 with three; compact puts
    // them in 7 rows. Only the first cols columns get stretch, so the columns left unused in
    // compact mode collapse to nothing.
    void relayout()
    {
        for (MetricCard *c : m_cards)
            m_grid->removeWidget(c);
        const int cols = m_compact ? 1 : m_columns;
        for (int i = 0; i < m_cards.size(); ++i)
            m_grid->addWidget(m_cards.at(i), i / cols, i % cols);
        for (int c = 0; c < m_columns; ++c)
            m_grid->setColumnStretch(c, c < cols ? 1 : 0);
    }
    // The column count used when not compact; relayout also loops over it to reset column
    // stretches.
    int m_columns;
    QGridLayout *m_grid;
    QList<MetricCard *> m_cards;
    bool m_compact = false;
};

// A chart row: the row's label in bold, its figures muted on the right, the
// chart below.
class ChartBlockWidget : public QWidget
{
public:
    // The header row holds the bold label with a stretch between it and the right-aligned figures.
    // The chart sits below at its own fixed height.
    ChartBlockWidget(RoiChartView::Kind kind, QWidget *parent)
        : QWidget(parent)
    {
        // Exactly as tall as the chart needs: a box around it that is short
        // of room squeezes its text, never the bars.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 4, 0, 4);
        l->setSpacing(8);
        auto *head = new QHBoxLayout;
        m_label = makeLabel(QString(), "cardTitle", this);
        m_label->setWordWrap(false);
        m_figures = makeLabel(QString(), "muted", this);
        m_figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // One short line: a wrapping label here would make the block's height
        // depend on its width twice over.
        m_figures->setWordWrap(false);
        head->addWidget(m_label);
        head->addStretch(1);
        head->addWidget(m_figures);
        l->addLayout(head);
        m_chart = new RoiChartView(kind, this);
        l->addWidget(m_chart);
    }
    // An empty label becomes "Team total". The chart's object name is prefix + index ("roiChart0",
    // "roiDetailedChart1", …), so each chart can be found by name. The style is applied before the
    // block's data.
    void set(const RoiChartBlock &block, const QString &mode, int index, const QString &prefix)
    {
        setText(m_label, block.label.isEmpty() ? QStringLiteral("Team total") : block.label);
        setText(m_figures, block.header);
        m_chart->setObjectName(prefix + QString::number(index));
        m_chart->setMode(mode);
        m_chart->setBlock(block);
    }
    // Gives callers direct access to the chart of this row.
    RoiChartView *chart() const { return m_chart; }

private:
    QLabel *m_label;
    QLabel *m_figures;
    RoiChartView *m_chart;
};

// Keeps one ChartBlockWidget per chart row, or the empty text.
class ChartStack : public QWidget
{
public:
    // The empty-state label is added first, so it stays above any block widgets that set appends
    // later.
    ChartStack(RoiChartView::Kind kind, const QString &prefix, QWidget *parent)
        : QWidget(parent), m_kind(kind), m_prefix(prefix), m_layout(new QVBoxLayout(this))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(10);
        m_empty = makeLabel(kNoChart, "muted", this);
        m_empty->setObjectName(prefix + QStringLiteral("Empty"));
        m_layout->addWidget(m_empty);
    }
    // Matches the widget count to the row count by deleting surplus blocks from the end or
    // appending new ones, then refills every block. Example: 3 blocks and 1 row deletes two and
    // updates one. The empty label shows only when there are no rows.
    void set(const QList<RoiChartBlock> &rows, const QString &mode)
    {
        while (m_blocks.size() > rows.size())
            delete m_blocks.takeLast();
        while (m_blocks.size() < rows.size()) {
            auto *b = new ChartBlockWidget(m_kind, this);
            m_layout->addWidget(b);
            m_blocks.append(b);
        }
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_blocks.at(i)->set(rows.at(i), mode, int(i), m_prefix);
        m_empty->setVisible(rows.isEmpty());
    }

private:
    // Every block this stack creates uses this kind (executive or detailed chart).
    RoiChartView::Kind m_kind;
    QString m_prefix;
    QVBoxLayout *m_layout;
    QLabel *m_empty;
    QList<ChartBlockWidget *> m_blocks;
};

// Lines of text (readout, insights, disclaimers) in one label.
QLabel *linesLabel(const QString &objectName, QWidget *parent)
{
    // Mouse-selectable, so readers can copy the lines out of the label.
    auto *l = makeLabel(QString(), "muted", parent);
    l->setObjectName(objectName);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// ---------------------------------------------------------------- sections

class RoiDashboardPanel::Section : public QWidget
{
public:
    // Base of every part of the panel content that the panel re-renders.
    explicit Section(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
    // Called on every model change and at creation. Implementations rewrite their widgets from
    // model.view() and model.config(), so repeated calls with unchanged data must leave the
    // widgets as they are.
    virtual void render(const RoiDashboardModel &model, bool compact) = 0;
};

namespace {

using Section = RoiDashboardPanel::Section;

// One of the collapsible previews: its open state kept under its key, its
// content built while open.
CollapsiblePanel *preview(RoiDashboardModel &model, const RoiPanelKey &key, const QString &objectName,
                          const QString &title, const QString &hint, std::function<QWidget *()> build, QWidget *parent)
{
    // The build function goes to CollapsiblePanel unchanged; it is what creates the preview's
    // Section.
    auto *panel = new CollapsiblePanel(title, hint, std::move(build), parent);
    panel->setObjectName(objectName);
    panel->setProperty("qyRole", QStringLiteral("panel"));
    // The header's toggle request does not open the panel by itself. The handler first records the
    // new state in the model under key, then opens or closes. key and model are held by reference,
    // so they must outlive the panel.
    QObject::connect(panel, &CollapsiblePanel::toggleRequested, panel, [&model, &key, panel](bool open) {
        model.setOpen(key, open);
        panel->setOpen(open);
    });
    // The preview starts in whatever state the model reports for its key.
    panel->setOpen(model.isOpen(key));
    return panel;
}

// Four preview cards, the executive chart with its style toolbar and legend, the readout, the
// detailed bar graph and the insights, all filled from one view.
class ExecutivePreview : public Section
{
public:
    ExecutivePreview(RoiDashboardModel &model, QWidget *parent)
        : Section(parent)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        m_cards = new CardGrid(4, this);
        l->addWidget(m_cards);

        auto *impact = box(QStringLiteral("roiImpactBox"), this);
        impact->layout()->addWidget(boxTitle(QStringLiteral("Executive Impact Analytics"), impact));
        impact->layout()->addWidget(makeLabel(QStringLiteral("A leadership-grade visual breakdown of time saved, labor "
                                                             "value, QA health, and risk/compliance visibility."),
                                              "hint", impact));
        auto *toolbarRow = new QWidget(impact);
        auto *toolbar = new FlowLayout(toolbarRow, 8, 8);
        toolbar->setContentsMargins(0, 0, 0, 0);
        // One checkable button per chart style, named "roiChartMode_" + mode. A click only tells
        // the model. Which button is checked is decided later by render, which compares these
        // names with the model's chart mode.
        for (const QString &mode : roichart::modes()) {
            auto *b = makeButton(roichart::modeLabel(mode), QStringLiteral("roiChartMode_") + mode, nullptr, toolbarRow);
            b->setProperty("qyRole", QStringLiteral("segment"));
            b->setCheckable(true);
            QObject::connect(b, &QPushButton::clicked, b, [&model, mode] { model.setChartMode(mode); });
            toolbar->addWidget(b);
            m_modeButtons.append(b);
        }
        impact->layout()->addWidget(toolbarRow);
        auto *legendRow = new QWidget(impact);
        auto *legend = new FlowLayout(legendRow, 8, 8);
        legend->setContentsMargins(0, 0, 0, 0);
        // Chip indices 0–3 follow the time, value, QA, risk order of a chart block's four
        // percentages.
        legend->addWidget(new RoiLegendChip(QStringLiteral("Time Saved"), 0,
                                            QStringLiteral("Recovered documentation time shown in hours."), legendRow));
        legend->addWidget(new RoiLegendChip(QStringLiteral("Labor Value"), 1,
                                            QStringLiteral("Estimated productivity value based on visible ROI assumptions."),
                                            legendRow));
        legend->addWidget(new RoiLegendChip(QStringLiteral("QA Health"), 2,
                                            QStringLiteral("Average QA score for the selected report window."), legendRow));
        legend->addWidget(new RoiLegendChip(QStringLiteral("Risk Visibility"), 3,
                                            QStringLiteral("Risk/compliance signal count or pressure, not a legal conclusion."),
                                            legendRow));
        impact->layout()->addWidget(legendRow);
        // The executive stack follows the chosen chart style; its charts are named "roiChart" +
        // index.
        m_charts = new ChartStack(RoiChartView::Kind::Executive, QStringLiteral("roiChart"), impact);
        impact->layout()->addWidget(m_charts);
        l->addWidget(impact);

        auto *readout = box(QStringLiteral("roiReadoutBox"), this);
        readout->layout()->addWidget(boxTitle(QStringLiteral("Executive readout"), readout));
        m_readout = linesLabel(QStringLiteral("roiReadout"), readout);
        readout->layout()->addWidget(m_readout);
        l->addWidget(readout);

        auto *detailed = box(QStringLiteral("roiDetailedBox"), this);
        detailed->layout()->addWidget(boxTitle(QStringLiteral("Detailed bar graph preview"), detailed));
        detailed->layout()->addWidget(makeLabel(
            QStringLiteral("Full labeled breakdown. Hover each bar to see exactly what it represents."), "hint", detailed));
        auto *detailLegendRow = new QWidget(detailed);
        auto *detailLegend = new FlowLayout(detailLegendRow, 8, 8);
        detailLegend->setContentsMargins(0, 0, 0, 0);
        detailLegend->addWidget(new RoiLegendChip(QStringLiteral("Hours"), 0,
                                                  QStringLiteral("Time saved from faster documentation."), detailLegendRow));
        detailLegend->addWidget(
            new RoiLegendChip(QStringLiteral("Value"), 1, QStringLiteral("Estimated labor-value recovery."), detailLegendRow));
        detailLegend->addWidget(
            new RoiLegendChip(QStringLiteral("QA"), 2, QStringLiteral("Average QA score."), detailLegendRow));
        detailLegend->addWidget(new RoiLegendChip(QStringLiteral("Risk"), 3,
                                                  QStringLiteral("Risk and compliance signal visibility."), detailLegendRow));
        detailed->layout()->addWidget(detailLegendRow);
        // A second stack over the same rows, named "roiDetailedChart" + index.
        m_detailed = new ChartStack(RoiChartView::Kind::Detailed, QStringLiteral("roiDetailedChart"), detailed);
        detailed->layout()->addWidget(m_detailed);
        l->addWidget(detailed);

        auto *insights = box(QStringLiteral("roiInsightsBox"), this);
        insights->layout()->addWidget(boxTitle(QStringLiteral("Leadership insights"), insights));
        m_insights = linesLabel(QStringLiteral("roiInsights"), insights);
        insights->layout()->addWidget(m_insights);
        l->addWidget(insights);
    }

    // The compact flag is applied before setCards, so any cards created in this call are laid out
    // with the current column count.
    void render(const RoiDashboardModel &model, bool compact) override
    {
        const RoiDashboardView &v = model.view();
        m_cards->setCompact(compact);
        m_cards->setCards(v.previewCards, QStringLiteral("roiPreviewCard"));
        // Each button is checked when its name ends in the model's chart mode. The qyActive
        // property, and the restyle it needs, change only when the active state flips.
        for (QPushButton *b : m_modeButtons) {
            const bool active = b->objectName() == QStringLiteral("roiChartMode_") + model.chartMode();
            b->setChecked(active);
            if (b->property("qyActive").toBool() != active) {
                b->setProperty("qyActive", active);
                theme::repolish(b);
            }
        }
        // Both stacks draw the same chart rows. The executive one uses the chosen style, while the
        // detailed one always uses roichart::bar.
        m_charts->set(v.chartRows, model.chartMode());
        m_detailed->set(v.chartRows, roichart::bar);
        // The readout and insight lines already carry their "• " prefixes; they are joined with
        // newlines into one label each.
        setText(m_readout, v.readout.join(QLatin1Char('\n')));
        setText(m_insights, v.insights.join(QLatin1Char('\n')));
    }

private:
    CardGrid *m_cards;
    QList<QPushButton *> m_modeButtons;
    ChartStack *m_charts;
    ChartStack *m_detailed;
    QLabel *m_readout;
    QLabel *m_insights;
};

class MethodologyPreview : public Section
{
public:
    // The inputs and formulas boxes share the row width in a 2:3 ratio.
    explicit MethodologyPreview(QWidget *parent)
        : Section(parent)
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        auto *inputs = box(QStringLiteral("roiInputsBox"), this);
        inputs->layout()->addWidget(boxTitle(QStringLiteral("Inputs used"), inputs));
        m_inputs = linesLabel(QStringLiteral("roiInputsUsed"), inputs);
        inputs->layout()->addWidget(m_inputs);
        // A trailing stretch keeps the inputs list at the top when the formula box is taller.
        static_cast<QVBoxLayout *>(inputs->layout())->addStretch(1);
        l->addWidget(inputs, 2);
        auto *formulas = box(QStringLiteral("roiFormulaBox"), this);
        formulas->layout()->addWidget(boxTitle(QStringLiteral("Formula summary"), formulas));
        m_formulas = new QPlainTextEdit(formulas);
        m_formulas->setObjectName(QStringLiteral("roiFormulaSummary"));
        m_formulas->setReadOnly(true);
        m_formulas->setAccessibleName(QStringLiteral("Formula summary"));
        m_formulas->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Nine text lines high, so the formula lines fit without the box growing.
        setRows(m_formulas, 9);
        formulas->layout()->addWidget(m_formulas);
        l->addWidget(formulas, 3);
        m_layout = l;
    }
    // Compact mode stacks the two boxes vertically. The formula text is replaced only when it
    // differs, because setPlainText would reset the reader's scroll position.
    void render(const RoiDashboardModel &model, bool compact) override
    {
        m_layout->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        const RoiDashboardView &v = model.view();
        setText(m_inputs, v.inputsUsed.join(QLatin1Char('\n')));
        if (m_formulas->toPlainText() != v.formulaSummary)
            m_formulas->setPlainText(v.formulaSummary);
    }

private:
    QBoxLayout *m_layout;
    QLabel *m_inputs;
    QPlainTextEdit *m_formulas;
};

class CardsPreview : public Section
{
public:
    // Shows the view's team cards; prefix names them ("roiTeamCard0", …).
    CardsPreview(const QString &prefix, QWidget *parent)
        : Section(parent), m_prefix(prefix)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        m_cards = new CardGrid(4, this);
        l->addWidget(m_cards);
    }
    void render(const RoiDashboardModel &model, bool compact) override
    {
        m_cards->setCompact(compact);
        m_cards->setCards(model.view().teamCards, m_prefix);
    }

private:
    QString m_prefix;
    CardGrid *m_cards;
};

class AgentsPreview : public Section
{
public:
    // Nine columns: the seat column, then the eight cells of each row in the order of the header
    // labels.
    explicit AgentsPreview(QWidget *parent)
        : Section(parent)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        m_table = new QTableWidget(0, 9, this);
        m_table->setObjectName(QStringLiteral("roiAgentsTable"));
        m_table->setAccessibleName(QStringLiteral("Per-agent breakdown"));
        m_table->setHorizontalHeaderLabels({QStringLiteral("Device / Seat"), QStringLiteral("Wraps"),
                                            QStringLiteral("QA Avg"), QStringLiteral("Risk"),
                                            QStringLiteral("Compliance"), QStringLiteral("Time Saved"),
                                            QStringLiteral("Labor Value"), QStringLiteral("Productivity"),
                                            QStringLiteral("Risk Tier")});
        m_table->verticalHeader()->hide();
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setAlternatingRowColors(true);
        // Every column fits its contents except the seat column, which stretches to take the
        // remaining width.
        m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        // No vertical scroll bar: render sizes the table to its full height.
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->addWidget(m_table);
        m_empty = makeLabel(kNoAgents, "muted", this);
        m_empty->setObjectName(QStringLiteral("roiAgentsEmpty"));
        l->addWidget(m_empty);
    }
    // The compact flag is ignored; the table's layout does not change with it.
    void render(const RoiDashboardModel &model, bool) override
    {
        // Runs on every render, but the style sheet is reapplied only when the theme colours
        // produce a different sheet.
        applyTableStyle();
        const QList<RoiAgentPreviewRow> &rows = model.view().agentRows;
        // Rebuilt only when the rows changed: a keystroke elsewhere leaves
        // the table alone.
        QStringList signature;
        for (const RoiAgentPreviewRow &r : rows)
            signature << r.deviceName << r.userId << r.cells;
        // Fields are joined with the 0x1f unit separator, so field boundaries stay distinct. With
        // a plain join, "ab"+"c" and "a"+"bc" would both give "abc"; with the separator they
        // differ.
        const QString sig = signature.join(QChar(0x1f));
        m_empty->setVisible(rows.isEmpty());
        m_table->setVisible(!rows.isEmpty());
        // The row-count check also rebuilds the table if its row count no longer matches the view,
        // even when the signature does.
        if (sig == m_signature && m_table->rowCount() == rows.size())
            return;
        m_signature = sig;
        // Resizing drops any rows past the new count; every remaining row is then filled again
        // from the view.
        m_table->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            const RoiAgentPreviewRow &r = rows.at(i);
            // The seat cell is a widget with two unwrapped lines: the device name in field-label
            // style and the user id in help style.
            auto *seat = new QWidget;
            auto *sl = new QVBoxLayout(seat);
            sl->setContentsMargins(8, 4, 8, 4);
            sl->setSpacing(0);
            auto *name = makeLabel(r.deviceName, "fieldLabel", seat);
            name->setWordWrap(false);
            auto *user = makeLabel(r.userId, "help", seat);
            user->setWordWrap(false);
            sl->addWidget(name);
            sl->addWidget(user);
            m_table->setCellWidget(i, 0, seat);
            // The item underneath holds the same two lines but draws them transparent, so only the
            // widget's text is visible.
            auto *seatItem = new QTableWidgetItem(r.deviceName + QLatin1Char('\n') + r.userId);
            seatItem->setForeground(Qt::transparent);
            m_table->setItem(i, 0, seatItem);
            // Cells fill columns 1 onward. A row with fewer than eight cells leaves its last
            // columns without items.
            for (int c = 0; c < r.cells.size(); ++c)
                m_table->setItem(i, c + 1, new QTableWidgetItem(r.cells.at(c)));
            // Each row is fixed at 44 pixels, enough for the seat cell's two lines.
            m_table->setRowHeight(i, 44);
        }
        // The table shows every row; the page scrolls, not the table.
        int h = m_table->horizontalHeader()->height() + 4;
        for (int i = 0; i < m_table->rowCount(); ++i)
            h += m_table->rowHeight(i);
        m_table->setFixedHeight(h);
    }

private:
    // The shared look has no table rule; this one follows the appearance
    // (set again only when the colours change).
    void applyTableStyle()
    {
        // Reads a theme variable as a #AARRGGBB string, so alpha survives into the sheet.
        auto c = [](const char *name) { return theme::var(QLatin1String(name)).name(QColor::HexArgb); };
        // %4 serves as both the gridline and border colour, and %3 as the text colour for normal
        // and selected items.
        const QString sheet =
            QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; color: %3; "
                           "gridline-color: %4; border: 1px solid %4; border-radius: 10px; }"
                           "QTableWidget::item { padding: 4px 6px; }"
                           "QTableWidget::item:selected { background: %5; color: %3; }"
                           "QHeaderView::section { background: %6; color: %7; border: none; "
                           "border-bottom: 1px solid %4; padding: 6px; font-weight: 600; }")
                .arg(c("--qy-panel"), c("--qy-panel-alt"), c("--qy-text"), c("--qy-border"),
                     c("--qy-primary-soft"), c("--qy-panel-soft"), c("--qy-text-muted"));
        // Comparing first avoids reapplying an identical style sheet on every render.
        if (sheet != m_sheet) {
            m_sheet = sheet;
            m_table->setStyleSheet(sheet);
        }
    }

    QTableWidget *m_table;
    QLabel *m_empty;
    QString m_signature;
    QString m_sheet;
};

class NarrativePreview : public Section
{
public:
    // Selects which of three narratives an instance shows.
    enum class Kind { Cfo, Sales, Department };
    // One class serves three previews. The caption, label style and object name depend on kind.
    // Sales adds a read-only story box, Department adds the disclaimer lines, and CFO and Sales
    // each get a copy button.
    NarrativePreview(Kind kind, FrameController &frame, QWidget *parent)
        : Section(parent), m_kind(kind)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        const QString caption = kind == Kind::Cfo ? QStringLiteral("Finance narrative")
            : kind == Kind::Sales                 ? QStringLiteral("Pitch narrative")
                                                  : QStringLiteral("Interpretation");
        l->addWidget(makeLabel(caption, "fieldLabel", this));
        m_text = makeLabel(QString(), kind == Kind::Sales ? "cardTitle" : "text", this);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_text->setObjectName(kind == Kind::Cfo ? QStringLiteral("roiCfoText")
                                  : kind == Kind::Sales ? QStringLiteral("roiSalesHeadline")
                                                        : QStringLiteral("roiDepartmentSummary"));
        l->addWidget(m_text);
        if (kind == Kind::Sales) {
            m_story = new QPlainTextEdit(this);
            m_story->setObjectName(QStringLiteral("roiSalesStory"));
            m_story->setReadOnly(true);
            m_story->setAccessibleName(QStringLiteral("Sales pitch version"));
            setRows(m_story, 8);
            l->addWidget(m_story);
        }
        if (kind == Kind::Department) {
            m_lines = linesLabel(QStringLiteral("roiDisclaimers"), this);
            l->addWidget(m_lines);
        }
        if (kind != Kind::Department) {
            const bool cfo = kind == Kind::Cfo;
            auto *copy = makeButton(cfo ? QStringLiteral("Copy CFO version") : QStringLiteral("Copy sales version"),
                                    cfo ? QStringLiteral("roiCopyCfoButton") : QStringLiteral("roiCopySalesButton"),
                                    nullptr, this);
            // Copies m_copyText, which the last render stored: the CFO text, or for Sales the
            // story rather than the headline. frame is held by reference.
            QObject::connect(copy, &QPushButton::clicked, this, [this, &frame] {
                frame.copyText(m_copyText);
            });
            auto *row = new QHBoxLayout;
            row->addWidget(copy);
            row->addStretch(1);
            l->addLayout(row);
        }
    }
    // m_story exists only for Sales and m_lines only for Department, so each case touches only the
    // widgets its kind created.
    void render(const RoiDashboardModel &model, bool) override
    {
        const RoiDashboardView &v = model.view();
        switch (m_kind) {
        case Kind::Cfo:
            setText(m_text, v.cfoText);
            m_copyText = v.cfoText;
            break;
        case Kind::Sales:
            setText(m_text, v.salesHeadline);
            if (m_story->toPlainText() != v.salesStory)
                m_story->setPlainText(v.salesStory);
            m_copyText = v.salesStory;
            break;
        case Kind::Department:
            setText(m_text, v.departmentSummary);
            setText(m_lines, v.disclaimers.join(QLatin1Char('\n')));
            break;
        }
    }

private:
    Kind m_kind;
    QLabel *m_text;
    // Created only for Kind::Sales.
    QPlainTextEdit *m_story = nullptr;
    // Created only for Kind::Department.
    QLabel *m_lines = nullptr;
    // What the copy button hands to the frame; it is refreshed on every render.
    QString m_copyText;
};

} // namespace

// ---------------------------------------------------------------- the main content

namespace {

// The always-built part of the content: configuration fields, the option and export bar, and the
// usage ledger. The export and refresh buttons are public so the panel can wire them.
class MainContent : public Section
{
public:
    MainContent(RoiDashboardModel &model, QWidget *parent)
        : Section(parent), m_model(model)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 4, 0, 0);
        l->setSpacing(14);

        // 1. Configuration fields.
        m_fields = new FieldGrid(this);
        // Each item's data holds the department key, and its text holds the display title. The
        // setters read the data.
        m_department = new QComboBox;
        m_department->setObjectName(QStringLiteral("roiDepartment"));
        for (const QString &d : roiDepartments())
            m_department->addItem(departmentTitle(d), d);
        m_range = new QComboBox;
        m_range->setObjectName(QStringLiteral("roiRange"));
        for (const QString &p : rangePresets())
            m_range->addItem(rangePresetLabel(p), p);
        m_baseline = new QSpinBox;
        m_baseline->setObjectName(QStringLiteral("roiBaseline"));
        // Each numeric editor runs from its roi::…InputMin up to a fixed ceiling: 3600 seconds,
        // 100000 wage, multiplier 10, 480 follow-up minutes.
        m_baseline->setRange(int(roi::baselineInputMin), 3600);
        m_wage = new QDoubleSpinBox;
        m_wage->setObjectName(QStringLiteral("roiWage"));
        m_wage->setDecimals(2);
        m_wage->setRange(roi::wageInputMin, 100000);
        m_wage->setSingleStep(roi::wageInputStep);
        m_wage->setPrefix(QStringLiteral("$"));
        m_multiplier = new QDoubleSpinBox;
        m_multiplier->setObjectName(QStringLiteral("roiMultiplier"));
        m_multiplier->setDecimals(2);
        m_multiplier->setRange(roi::multiplierInputMin, 10);
        m_multiplier->setSingleStep(roi::multiplierInputStep);
        // Both dates start at kNoDate, which displays as "Not set".
        m_start = dateEdit(QStringLiteral("roiCustomStart"));
        m_end = dateEdit(QStringLiteral("roiCustomEnd"));
        m_followUp = new QSpinBox;
        m_followUp->setObjectName(QStringLiteral("roiFollowUp"));
        m_followUp->setRange(int(roi::followUpInputMin), 480);
        m_recipient = new QLineEdit;
        m_recipient->setObjectName(QStringLiteral("roiRecipientName"));
        m_recipient->setPlaceholderText(QStringLiteral("Name of the report audience or executive contact"));
        // Editing is limited to roi::recipientMaxChars characters.
        m_recipient->setMaxLength(roi::recipientMaxChars);
        m_recipientTitle = new QLineEdit;
        m_recipientTitle->setObjectName(QStringLiteral("roiRecipientTitle"));
        m_recipientTitle->setPlaceholderText(QStringLiteral("Chief Financial Officer"));
        m_recipientTitle->setMaxLength(roi::recipientMaxChars);

        m_fields->addField(new Field(QStringLiteral("Department"), m_department, QString(), 4));
        m_fields->addField(new Field(QStringLiteral("Date Range"), m_range, QString(), 4));
        m_fields->addField(new Field(QStringLiteral("Manual Wrap Baseline (sec)"), m_baseline, QString(), 4));
        m_fields->addField(new Field(QStringLiteral("Hourly Wage"), m_wage, QString(), 4));
        m_fields->addField(new Field(QStringLiteral("Labor Multiplier"), m_multiplier, QString(), 4));
        // The follow-up and custom date fields are kept as members because render shows or hides
        // them.
        m_followUpField = new Field(QStringLiteral("Average Follow-Up Minutes"), m_followUp, QString(), 4);
        m_fields->addField(m_followUpField);
        m_startField = new Field(QStringLiteral("Custom Start"), m_start, QString(), 6);
        m_endField = new Field(QStringLiteral("Custom End"), m_end, QString(), 6);
        m_fields->addField(m_startField);
        m_fields->addField(m_endField);
        m_fields->addField(new Field(QStringLiteral("Executive Contact (optional)"), m_recipient, QString(), 6));
        m_fields->addField(new Field(QStringLiteral("Recipient Title (optional)"), m_recipientTitle, QString(), 6));
        l->addWidget(m_fields);

        // activated fires only on user picks. The index writes that render makes therefore never
        // reach the model's setters.
        QObject::connect(m_department, &QComboBox::activated, this,
                         [this](int i) { m_model.setDepartment(m_department->itemData(i).toString()); });
        QObject::connect(m_range, &QComboBox::activated, this,
                         [this](int i) { m_model.setRangePreset(m_range->itemData(i).toString()); });
        // Each step or keystroke is written to the model at once. render skips editors that have
        // focus, so the model's clamped value does not overwrite a half-typed one.
        QObject::connect(m_baseline, &QSpinBox::valueChanged, this, [this](int v) { m_model.setBaselineSec(v); });
        QObject::connect(m_wage, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_model.setHourlyWage(v); });
        QObject::connect(m_multiplier, &QDoubleSpinBox::valueChanged, this,
                         [this](double v) { m_model.setLaborMultiplier(v); });
        QObject::connect(m_followUp, &QSpinBox::valueChanged, this,
                         [this](int v) { m_model.setSalesFollowUpMinutes(v); });
        // The minimum date kNoDate, shown as "Not set", means no date and is sent as an empty
        // string. Any other date is sent in ISO form, yyyy-MM-dd.
        QObject::connect(m_start, &QDateEdit::dateChanged, this,
                         [this](QDate d) { m_model.setCustomStart(d == kNoDate ? QString() : d.toString(Qt::ISODate)); });
        QObject::connect(m_end, &QDateEdit::dateChanged, this,
                         [this](QDate d) { m_model.setCustomEnd(d == kNoDate ? QString() : d.toString(Qt::ISODate)); });
        // Any change but our own write-back (which runs with signals
        // blocked): typing, an input method or an assistive tool.
        QObject::connect(m_recipient, &QLineEdit::textChanged, this,
                         [this](const QString &t) { m_model.setRecipientName(t); });
        QObject::connect(m_recipientTitle, &QLineEdit::textChanged, this,
                         [this](const QString &t) { m_model.setRecipientTitle(t); });

        // 2. Action bar.
        auto *actions = new QWidget(this);
        auto *bar = new FlowLayout(actions, 8, 8);
        bar->setContentsMargins(0, 0, 0, 0);
        m_annual = toggle(QStringLiteral("roiAnnualToggle"), actions);
        m_qaRisk = toggle(QStringLiteral("roiQaRiskToggle"), actions);
        m_perAgent = toggle(QStringLiteral("roiPerAgentToggle"), actions);
        // Each toggle flips the flag held in the model's configuration rather than reading the
        // button's checked state. render then sets the checked state from the configuration.
        QObject::connect(m_annual, &QPushButton::clicked, this,
                         [this] { m_model.setIncludeAnnualProjection(!m_model.config().includeAnnualProjection); });
        QObject::connect(m_qaRisk, &QPushButton::clicked, this,
                         [this] { m_model.setIncludeQaRiskSection(!m_model.config().includeQaRiskSection); });
        QObject::connect(m_perAgent, &QPushButton::clicked, this,
                         [this] { m_model.setIncludePerAgentBreakdown(!m_model.config().includePerAgentBreakdown); });
        // Sends the model back to every default; the resulting render writes those defaults into
        // the editors.
        auto *reset = makeButton(QStringLiteral("Reset assumptions"), QStringLiteral("roiResetButton"), "ghost", actions);
        QObject::connect(reset, &QPushButton::clicked, this, [this] { m_model.resetAssumptions(); });
        // These buttons are public and left unconnected here; buildContent wires them to the
        // panel's export and refresh actions.
        exportPdf = makeButton(QStringLiteral("Export PDF"), QStringLiteral("roiExportPdfButton"), "primary", actions);
        exportTxt = makeButton(QStringLiteral("Export TXT"), QStringLiteral("roiExportTxtButton"), nullptr, actions);
        exportPacket = makeButton(QStringLiteral("Export Procurement Packet"), QStringLiteral("roiExportPacketButton"),
                                  nullptr, actions);
        for (QWidget *w : {static_cast<QWidget *>(m_annual), static_cast<QWidget *>(m_qaRisk),
                           static_cast<QWidget *>(m_perAgent), static_cast<QWidget *>(reset),
                           static_cast<QWidget *>(exportPdf), static_cast<QWidget *>(exportTxt),
                           static_cast<QWidget *>(exportPacket)})
            bar->addWidget(w);
        l->addWidget(actions);

        // 3. The usage ledger.
        auto *ledger = box(QStringLiteral("roiLedgerBox"), this);
        auto *ledgerHead = new QHBoxLayout;
        ledgerHead->addWidget(boxTitle(QStringLiteral("Real-Time Usage & Savings Ledger"), ledger), 1);
        // A fixed, success-toned badge stating that the ledger stores counts only.
        auto *chip = new Pill(QStringLiteral("Privacy-first count only"), Tone::Success, ledger);
        chip->setObjectName(QStringLiteral("roiPrivacyChip"));
        ledgerHead->addWidget(chip);
        // Its text and enabled state follow the model's ledgerBusy in render.
        refreshLedger = makeButton(QStringLiteral("Refresh usage ledger"), QStringLiteral("roiRefreshLedgerButton"),
                                   nullptr, ledger);
        ledgerHead->addWidget(refreshLedger);
        static_cast<QVBoxLayout *>(ledger->layout())->addLayout(ledgerHead);
        ledger->layout()->addWidget(makeLabel(QStringLiteral("Count-only wrap tracking for ROI proof. No transcripts, "
                                                             "customer details, generated notes, ticket bodies, or API "
                                                             "keys are stored."),
                                              "hint", ledger));
        m_ledgerCards = new CardGrid(4, ledger);
        ledger->layout()->addWidget(m_ledgerCards);
        m_status = makeLabel(QString(), "muted", ledger);
        m_status->setObjectName(QStringLiteral("roiLedgerStatus"));
        ledger->layout()->addWidget(m_status);
        l->addWidget(ledger);
    }

    // Rewrites every editor from the model's configuration, which holds values with limits already
    // applied, and rewrites the buttons from the busy flags.
    void render(const RoiDashboardModel &model, bool compact) override
    {
        const RoiConfig &c = model.config();
        m_fields->setCompact(compact);
        {
            // While these blockers live, writing the model's values back does not emit change
            // signals that would call the setters again. The two line edits are blocked
            // separately, and only when their text differs.
            const QSignalBlocker b1(m_department), b2(m_range), b3(m_baseline), b4(m_wage), b5(m_multiplier),
                b6(m_start), b7(m_end), b8(m_followUp);
            // An unknown department becomes customer support. A findData miss of −1 becomes index
            // 0 through std::max.
            m_department->setCurrentIndex(std::max(0, m_department->findData(effectiveDepartment(c.department))));
            // The range preset is resolved through effectiveRangePreset in the same way, with
            // index 0 for a miss.
            m_range->setCurrentIndex(std::max(0, m_range->findData(effectiveRangePreset(c.rangePreset))));
            // The editors hold what the manager typed; a value outside their
            // limits (stored by an older build) shows at the limit.
            if (!m_baseline->hasFocus())
                m_baseline->setValue(int(c.manualWrapBaselineSec));
            if (!m_wage->hasFocus())
                m_wage->setValue(c.hourlyWage);
            if (!m_multiplier->hasFocus())
                m_multiplier->setValue(c.laborMultiplier);
            if (!m_followUp->hasFocus())
                m_followUp->setValue(int(c.salesFollowUpMinutes));
            // An empty or malformed ISO string gives an invalid QDate, which is shown as kNoDate
            // ("Not set").
            const QDate start = QDate::fromString(c.customStart, Qt::ISODate);
            const QDate end = QDate::fromString(c.customEnd, Qt::ISODate);
            m_start->setDate(start.isValid() ? start : kNoDate);
            m_end->setDate(end.isValid() ? end : kNoDate);
        }
        // Compared first because QLineEdit::setText moves the cursor to the end. Rewriting the
        // same text while the manager types would make the cursor jump.
        if (m_recipient->text() != c.recipientName) {
            const QSignalBlocker quiet(m_recipient);
            m_recipient->setText(c.recipientName);
        }
        if (m_recipientTitle->text() != c.recipientTitle) {
            const QSignalBlocker quiet(m_recipientTitle);
            m_recipientTitle->setText(c.recipientTitle);
        }
        // The custom dates and the follow-up minutes appear only when the model says they apply.
        m_startField->setVisible(model.customRangeShown());
        m_endField->setVisible(model.customRangeShown());
        m_followUpField->setVisible(model.followUpShown());

        // The toggle texts come from the model; setToggle restyles a button only when its active
        // state flips.
        setToggle(m_annual, model.annualToggleText(), c.includeAnnualProjection);
        setToggle(m_qaRisk, model.qaRiskToggleText(), c.includeQaRiskSection);
        setToggle(m_perAgent, model.perAgentToggleText(), c.includePerAgentBreakdown);
        // While a PDF export runs, the button is relabelled and disabled, so a second click cannot
        // start another export.
        exportPdf->setText(model.pdfBusy() ? QStringLiteral("Exporting PDF...") : QStringLiteral("Export PDF"));
        exportPdf->setEnabled(!model.pdfBusy());
        refreshLedger->setText(model.ledgerBusy() ? QStringLiteral("Refreshing usage...")
                                                  : QStringLiteral("Refresh usage ledger"));
        // The same applies to the ledger refresh while the model reports it busy.
        refreshLedger->setEnabled(!model.ledgerBusy());

        const RoiDashboardView &v = model.view();
        m_ledgerCards->setCompact(compact);
        m_ledgerCards->setCards(v.ledgerCards, QStringLiteral("roiLedgerCard"));
        setText(m_status, v.statusLine);
        // The status line takes no space when the view's status text is empty.
        m_status->setVisible(!v.statusLine.isEmpty());
    }

    // Clicked signals of these four buttons are connected by buildContent to the panel.
    QPushButton *exportPdf;
    QPushButton *exportTxt;
    QPushButton *exportPacket;
    QPushButton *refreshLedger;

private:
    // Any department key outside roiDepartments() maps to roi::customerSupport.
    static QString effectiveDepartment(const QString &d)
    {
        return roiDepartments().contains(d) ? d : QString(roi::customerSupport);
    }
    // The minimum date is kNoDate. QDateEdit shows its special value text at the minimum, so
    // kNoDate reads "Not set" and the field cannot go below it.
    static QDateEdit *dateEdit(const QString &name)
    {
        auto *e = new QDateEdit;
        e->setObjectName(name);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setMinimumDate(kNoDate);
        e->setSpecialValueText(QStringLiteral("Not set"));
        e->setDate(kNoDate);
        return e;
    }
    // Starts with no text: setToggle supplies the text and the active state on each render.
    static QPushButton *toggle(const QString &name, QWidget *parent)
    {
        auto *b = makeButton(QString(), name, nullptr, parent);
        b->setProperty("qyRole", QStringLiteral("segment"));
        b->setCheckable(true);
        return b;
    }
    // Text and accessible name change together, and only when the text differs. The checked state
    // is always set, and the repolish runs only when qyActive flips.
    static void setToggle(QPushButton *b, const QString &text, bool on)
    {
        if (b->text() != text) {
            b->setText(text);
            b->setAccessibleName(text);
        }
        b->setChecked(on);
        if (b->property("qyActive").toBool() != on) {
            b->setProperty("qyActive", on);
            theme::repolish(b);
        }
    }

    RoiDashboardModel &m_model;
    FieldGrid *m_fields;
    QComboBox *m_department;
    QComboBox *m_range;
    QSpinBox *m_baseline;
    QDoubleSpinBox *m_wage;
    QDoubleSpinBox *m_multiplier;
    QDateEdit *m_start;
    QDateEdit *m_end;
    QSpinBox *m_followUp;
    QLineEdit *m_recipient;
    QLineEdit *m_recipientTitle;
    Field *m_followUpField;
    Field *m_startField;
    Field *m_endField;
    QPushButton *m_annual;
    QPushButton *m_qaRisk;
    QPushButton *m_perAgent;
    CardGrid *m_ledgerCards;
    QLabel *m_status;
};

} // namespace

// ---------------------------------------------------------------- the panel

RoiDashboardPanel::RoiDashboardPanel(FrameController &frame, QWidget *parent)
    : CollapsiblePanel(kTitle, kHint, [this] { return buildContent(); }, parent)
    , m_frame(frame)
    , m_model(new RoiDashboardModel(frame.context(), this))
{
    // Object names throughout the panel let its parts be found with findChild, as render does for
    // the previews.
    setObjectName(QStringLiteral("roiPanel"));
    // Starts from the frame's layout; setCompact tracks later changes.
    m_compact = frame.compact();
    // The lambda holds frame by reference, so the model reads the frame's current last duration
    // whenever it rebuilds the report.
    m_model->setLastProcessingMs([&frame] { return frame.lastDuration(); });
    // A configuration change is always followed by the recomputed report's
    // changed(): one render per edit.
    connect(m_model, &RoiDashboardModel::changed, this, &RoiDashboardPanel::render);
    // Chart style and busy flags change what render shows without a new view, so each of these
    // signals triggers render as well.
    connect(m_model, &RoiDashboardModel::chartModeChanged, this, &RoiDashboardPanel::render);
    connect(m_model, &RoiDashboardModel::pdfBusyChanged, this, &RoiDashboardPanel::render);
    connect(m_model, &RoiDashboardModel::ledgerBusyChanged, this, &RoiDashboardPanel::render);
    // The frame's last-duration pill and the configuration version feed the
    // report.
    connect(&frame, &FrameController::changed, m_model, &RoiDashboardModel::scheduleRefresh);
    // A layout change re-renders every section with the new compact flag.
    connect(&frame, &FrameController::layoutChanged, this, &RoiDashboardPanel::setCompact);
    // As with the previews, the open state goes to the model first, then the panel opens. render
    // follows so content built by opening gets its badges and tones.
    connect(this, &CollapsiblePanel::toggleRequested, this, [this](bool open) {
        m_model->setOpen(roipanel::main, open);
        setOpen(open);
        render();
    });
    // Restores the open state the model holds, then renders the header even if the content is not
    // built.
    setOpen(m_model->isOpen(roipanel::main));
    render();
}

// Widgets are Qt children and are deleted with the panel; the model is a child too.
RoiDashboardPanel::~RoiDashboardPanel() = default;

QString RoiDashboardPanel::title() { return kTitle; }

// Ignores repeats, so only a real change in layout re-renders.
void RoiDashboardPanel::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    render();
}

// Stored as a QPointer, so a destroyed section becomes null and render drops it.
void RoiDashboardPanel::track(Section *section) { m_sections.append(section); }

// Creates the panel's content when CollapsiblePanel asks for it. MainContent comes first and is
// always present, followed by the seven previews, which build their Sections lazily.
QWidget *RoiDashboardPanel::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("roiContent"));
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    RoiDashboardModel &model = *m_model;

    auto *main = new MainContent(model, content);
    connect(main->exportTxt, &QPushButton::clicked, this, &RoiDashboardPanel::exportTxt);
    connect(main->exportPacket, &QPushButton::clicked, this, &RoiDashboardPanel::exportPacket);
    // The PDF export and ledger refresh are coroutines. launch starts them and the click handler
    // returns at once; their results arrive later through report or render.
    connect(main->exportPdf, &QPushButton::clicked, this, [this] { launch(exportPdf()); });
    connect(main->refreshLedger, &QPushButton::clicked, this, [this] { launch(refreshLedger()); });
    // Tracked so later renders update the main section too.
    track(main);
    l->addWidget(main);

    // Each Section is tracked and rendered as soon as it is built, so a preview that has just been
    // opened shows the current view without waiting for the next change.
    auto section = [this](Section *s) {
        track(s);
        s->render(*m_model, m_compact);
        return s;
    };

    // Each preview's object name here is the name render later looks up to set its badge.
    l->addWidget(preview(model, roipanel::preview, QStringLiteral("roiPreviewPanel"),
                         QStringLiteral("Executive Summary Preview"),
                         QStringLiteral("Immediate higher-up snapshot with visible assumptions and headline value."),
                         [this, section] { return section(new ExecutivePreview(*m_model, nullptr)); }, content));
    l->addWidget(preview(model, roipanel::methodology, QStringLiteral("roiMethodologyPanel"),
                         QStringLiteral("Methodology + Assumptions"),
                         QStringLiteral("The part that keeps the numbers from looking like they fell out of a vending "
                                        "machine."),
                         [section] { return section(new MethodologyPreview(nullptr)); }, content));
    l->addWidget(preview(model, roipanel::team, QStringLiteral("roiTeamPanel"), QStringLiteral("Team Summary Preview"),
                         QStringLiteral("Aggregated totals, QA context, and risk visibility."),
                         [section] { return section(new CardsPreview(QStringLiteral("roiTeamCard"), nullptr)); },
                         content));
    l->addWidget(preview(model, roipanel::agents, QStringLiteral("roiAgentsPanel"),
                         QStringLiteral("Per-Agent Breakdown Preview"),
                         QStringLiteral("This preview will drive the per-agent section in the later TXT and PDF exports."),
                         [section] { return section(new AgentsPreview(nullptr)); }, content));
    l->addWidget(preview(model, roipanel::cfo, QStringLiteral("roiCfoPanel"), QStringLiteral("CFO-Ready ROI Report"),
                         QStringLiteral("Finance-facing narrative with transparent assumptions, capacity language, and "
                                        "governance context."),
                         [this, section] {
                             // m_frame is passed so the copy button can reach the frame's
                             // clipboard action.
                             return section(new NarrativePreview(NarrativePreview::Kind::Cfo, m_frame, nullptr));
                         },
                         content));
    l->addWidget(preview(model, roipanel::sales, QStringLiteral("roiSalesPanel"), QStringLiteral("Sales Pitch Version"),
                         QStringLiteral("Buyer-facing value story that stays grounded in the same assumptions and "
                                        "observed manager activity."),
                         [this, section] {
                             return section(new NarrativePreview(NarrativePreview::Kind::Sales, m_frame, nullptr));
                         },
                         content));
    l->addWidget(preview(model, roipanel::department, QStringLiteral("roiDepartmentPanel"),
                         QStringLiteral("Department Interpretation Preview"),
                         QStringLiteral("Tailored language by department so leadership sees relevance, not generic AI "
                                        "fog."),
                         [this, section] {
                             return section(new NarrativePreview(NarrativePreview::Kind::Department, m_frame, nullptr));
                         },
                         content));
    // MainContent is rendered once here after all the previews are in place; it was tracked but
    // not passed through the section lambda.
    main->render(model, m_compact);
    return content;
}

// The outer header's tone and badge are set first, because they show even when the content has not
// been built.
void RoiDashboardPanel::render()
{
    const RoiDashboardView &v = m_model->view();
    setFrameTone(this, v.panelTone);
    setBadge(v.panelBadge, toneOf(v.panelTone));
    // Removes sections whose widgets have been destroyed, leaving only live ones to render.
    m_sections.removeIf([](const QPointer<Section> &s) { return s.isNull(); });
    QWidget *c = content();
    // Without content there is nothing more to update.
    if (!c)
        return;
    for (const QPointer<Section> &s : std::as_const(m_sections))
        if (s)
            s->render(*m_model, m_compact);
    // Badges and tones of the previews (their headers exist while closed).
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiPreviewPanel"))) {
        // Preview headers exist even while their previews are closed, so these lookups succeed
        // regardless of open state.
        setFrameTone(p, v.previewTone);
        p->setBadge(v.previewBadge, toneOf(v.previewTone));
    }
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiMethodologyPanel")))
        p->setBadge(QStringLiteral("Transparent formulas"), Tone::Neutral);
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiTeamPanel"))) {
        setFrameTone(p, v.teamTone);
        p->setBadge(v.teamBadge, toneOf(v.teamTone));
    }
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiAgentsPanel"))) {
        // The per-agent preview is hidden entirely when the view sets agentsShown to false.
        p->setVisible(v.agentsShown);
        p->setBadge(v.agentsBadge, Tone::Neutral);
    }
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiCfoPanel"))) {
        setFrameTone(p, v.cfoTone);
        p->setBadge(v.cfoBadge, toneOf(v.cfoTone));
    }
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiSalesPanel")))
        p->setBadge(QStringLiteral("Buyer-ready"), Tone::Neutral);
    if (auto *p = c->findChild<CollapsiblePanel *>(QStringLiteral("roiDepartmentPanel")))
        p->setBadge(v.departmentBadge, Tone::Neutral);
}

// Success shows the outcome's notice. A cancellation shows nothing. A failure shows the outcome's
// error, or the fallback when it is empty, both as the frame's error and as a danger notice
// prefixed "Uh oh — ".
void RoiDashboardPanel::report(const TextExportOutcome &o, const QString &fallback)
{
    if (o.ok) {
        m_frame.notify(QStringLiteral("success"), o.notice);
        return;
    }
    if (o.cancelled)
        return;
    const QString message = o.error.isEmpty() ? fallback : o.error;
    m_frame.showError(message);
    m_frame.notify(QStringLiteral("danger"), QStringLiteral("Uh oh — ") + message);
}

// Clears any earlier error first, so a stale failure does not stay on screen beside a new result.
void RoiDashboardPanel::exportTxt()
{
    m_frame.showError(QString());
    report(m_model->exportTxt(), QStringLiteral("TXT export failed."));
}

void RoiDashboardPanel::exportPacket()
{
    // Same order as the TXT export: clear the error, run the export, then report with its own
    // fallback text.
    m_frame.showError(QString());
    report(m_model->exportProcurementPacket(), QStringLiteral("Procurement packet export failed."));
}

// The panel may be destroyed while the model renders the PDF. The QPointer lets the code after
// co_await check this and report only if the panel still exists.
QCoro::Task<> RoiDashboardPanel::exportPdf()
{
    m_frame.showError(QString());
    QPointer<RoiDashboardPanel> self(this);
    auto run = m_model->exportPdf();
    const TextExportOutcome outcome = co_await run;
    // When the outcome carries no error text, the fallback is valuepdf::failedMessage.
    if (self)
        report(outcome, QString(valuepdf::failedMessage));
}

// Guarded the same way as the PDF export. After the fetch, render runs only if the panel is still
// alive, so the ledger button's text and state catch up.
QCoro::Task<> RoiDashboardPanel::refreshLedger()
{
    QPointer<RoiDashboardPanel> self(this);
    auto run = m_model->refreshLedger();
    co_await run;
    if (self)
        render();
}

} // namespace qy
