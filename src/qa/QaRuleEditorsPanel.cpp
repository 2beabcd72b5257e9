/*
 * Provides two collapsible panels that edit the lists held by QaRubricStore. CollapsiblePanel
 * calls buildContent lazily, so the rows, the Add button and the chips exist only once the panel
 * has been opened. Each row's inputs capture their item's id and write straight to the store on
 * every change. The store's change signal comes back to rubricChanged or rulesChanged, which
 * rebuild the rows only when the ordered list of ids differs. Every store call goes through
 * guarded, which turns a refused write into an on-screen error; setCompact switches the layout of
 * rows already built and of those built later.
 */
#include "qa/QaRuleEditorsPanel.h"

#include "common/JsText.h"
#include "frame/FrameController.h"
#include "qa/QaRubricStore.h"
#include "qa/QaWidgets.h"
#include "store/FeatureFlags.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace qy {
namespace {

// Uses the same number formatting as each row's weight field, so the badge and the inputs agree.
QString totalText(double total) { return jsNumberText(total); }

// Each item row is a QFrame carrying the "panel" role property, named after its 1-based position.
QFrame *itemBox(QWidget *parent, const QString &objectName)
{
    auto *f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    return f;
}

QLineEdit *lineEdit(const QString &objectName, const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setText(text);
    e->setCursorPosition(0); // long texts show their beginning
    e->setPlaceholderText(placeholder);
    return e;
}

// Empties the layout from the front until takeAt returns null. Nested layouts are deleted with
// their item; widgets are only scheduled for deletion.
void clearRows(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Later: the Remove button being handled may be inside.
            w->hide();
            // Detaching at once takes the row out of its host immediately, so it stops being a
            // child of the content widget before deleteLater runs.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// The short field labels of an item row stay on one line, so the row's
// height doesn't depend on its width (a width-dependent height came out a
// pixel short and clipped the inputs).
void keepLabelsOnOneLine(QWidget *row)
{
    // Only labels marked with the "fieldLabel" role are changed; any other label in the row keeps
    // its wrapping.
    for (QLabel *label : row->findChildren<QLabel *>())
        if (label->property("qyRole").toString() == QLatin1String("fieldLabel"))
            label->setWordWrap(false);
}

bool qaPatchEnabled(const SettingsStore &store)
{
    // The flag is read from the cached managed configuration each time the content is built, so a
    // change to it shows after the panel content is built again.
    const QJsonObject features =
        store.readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject();
    return FeatureFlags::fromFeatures(features).managerQaPatch;
}

} // namespace

// ---------------------------------------------------------------- RubricEditorPanel
RubricEditorPanel::RubricEditorPanel(FrameController &frame, QaRubricStore &rules, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("QA Rubric Editor"), QString(), [this] { return buildContent(); }, parent),
      m_frame(frame), m_rules(rules)
{
    setObjectName(QStringLiteral("qaRubricEditor"));
    // The store's signal drives both the total and any row rebuild, including changes made through
    // replace or reload.
    connect(&m_rules, &QaRubricStore::rubricChanged, this, &RubricEditorPanel::rubricChanged);
    // The open or closed state is kept under managerRubricOpen, starts closed, and a failure to
    // store it is shown through the frame.
    bindPanelState(this, *frame.context().store, key::managerRubricOpen, false,
                   [this](const QString &text) { m_frame.showError(text); });
    // Sets the header badge now, since the content and its chip don't exist until the panel is
    // first opened.
    updateTotal();
}

// Catches only StoreError. By then the store has already changed the list in memory and emitted,
// so the rows match the edit while the user is told the write was refused.
void RubricEditorPanel::guarded(const std::function<void()> &edit)
{
    try {
        edit();
    } catch (const StoreError &e) {
        m_frame.showError(QString::fromUtf8(e.what()));
    }
}

QWidget *RubricEditorPanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(10);
    auto *actions = new QHBoxLayout;
    // m_add and the chip are QPointers, so code outside buildContent checks them before use.
    m_add = makeButton(QStringLiteral("Add rubric item"), QStringLiteral("addRubricItemButton"), nullptr, content);
    m_totalChip = new Pill(QString(), Tone::Neutral, content);
    m_totalChip->setObjectName(QStringLiteral("rubricTotalChip"));
    actions->addWidget(m_add);
    actions->addWidget(m_totalChip);
    actions->addStretch();
    l->addLayout(actions);
    m_rowList = new QVBoxLayout;
    m_rowList->setSpacing(10);
    l->addLayout(m_rowList);
    connect(m_add, &QPushButton::clicked, this, [this] {
        QString id;
        // When the write fails, addRubricItem throws before returning, so id stays empty and no
        // row is focused, although the new row was built.
        guarded([&] { id = m_rules.addRubricItem(); });
        // The new item takes the focus so it can be named at once.
        for (const Row &row : std::as_const(m_rows)) {
            if (row.id == id && row.name) {
                row.name->setFocus();
                row.name->selectAll();
            }
        }
    });
    // Builds the rows for the current list. Rows built later come only from rubricChanged.
    rebuildRows();
    updateTotal();
    return content;
}

// Compares ids position by position. Stored [a, b] with rows [a, b] after typing into a's name
// gives the same list, so nothing is rebuilt. Removing b gives a size of 1 against 2, which
// rebuilds. A reorder of the same ids also rebuilds.
void RubricEditorPanel::rubricChanged()
{
    updateTotal();
    // Before the panel is first opened there is no row list; only the badge is kept up to date.
    if (!m_rowList)
        return;
    const Rubric &rubric = m_rules.rubric();
    bool same = rubric.size() == m_rows.size();
    for (qsizetype i = 0; same && i < rubric.size(); ++i)
        same = rubric[i].id == m_rows[i].id;
    // A keystroke changes one field of a known item: the rows stay.
    if (!same)
        rebuildRows();
}

void RubricEditorPanel::rebuildRows()
{
    // Counts every rebuild so rowBuilds() can show that a keystroke caused none.
    ++m_rowBuilds;
    clearRows(m_rowList);
    m_rows.clear();
    // Rows are parented to the widget that owns the row list, which is the content widget.
    QWidget *host = m_rowList->parentWidget();
    const Rubric &rubric = m_rules.rubric();
    // n is the 1-based position used in object names and the accessible text. After a removal the
    // names shift, while the captured id stays with its item.
    int n = 0;
    for (const RubricItem &item : rubric) {
        ++n;
        const QString id = item.id;
        auto *box = itemBox(host, QStringLiteral("rubricItem%1").arg(n));
        // The direction comes from m_compact, so rows built after setCompact match rows that were
        // already there.
        auto *bl = new QBoxLayout(m_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, box);
        bl->setContentsMargins(12, 10, 12, 12);
        bl->setSpacing(12);
        auto *grid = new FieldGrid(box);
        auto *name = lineEdit(QStringLiteral("rubricName%1").arg(n), item.name, QString(), box);
        auto *weight = new WeightEdit(box);
        weight->setObjectName(QStringLiteral("rubricWeight%1").arg(n));
        // The weight goes in as text and comes back as text; setRubricField receives whatever is
        // typed and does the parsing.
        weight->setText(jsNumberText(item.weight));
        auto *description = lineEdit(QStringLiteral("rubricDescription%1").arg(n), item.description, QString(), box);
        grid->addField(new Field(QStringLiteral("Category"), name, QString(), 3, box));
        grid->addField(new Field(QStringLiteral("Weight"), weight, QString(), 2, box));
        grid->addField(new Field(QStringLiteral("Description"), description, QString(), 7, box));
        grid->setCompact(m_compact);
        keepLabelsOnOneLine(grid);
        bl->addWidget(grid, 1);
        auto *remove = makeButton(QStringLiteral("Remove"), QStringLiteral("removeRubricItem%1").arg(n), "danger", box);
        remove->setAccessibleDescription(QStringLiteral("Remove rubric item %1").arg(n));
        bl->addWidget(remove, 0, Qt::AlignBottom | Qt::AlignRight);
        m_rowList->addWidget(box);
        // Rows added to an open panel show at once, like those built with it.
        box->show();
        m_rows.append({id, box, grid, name, bl});

        // Connections are made after each input's initial text is set, so building a row writes
        // nothing back to the store.
        connect(name, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRubricField(id, RubricField::Name, text); });
        });
        connect(weight, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRubricField(id, RubricField::Weight, text); });
        });
        connect(description, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRubricField(id, RubricField::Description, text); });
        });
        // Removing emits from the store, which rebuilds the rows and clears this button's own row
        // while its click is still being handled. The focus then goes to the Add button because
        // the removed row's widgets are gone.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            guarded([&] { m_rules.removeRubricItem(id); });
            if (m_add)
                m_add->setFocus();
        });
    }
}

void RubricEditorPanel::updateTotal()
{
    const double total = m_rules.total();
    // Only an exact total of 100 shows success; 90, 110 or anything else shows a warning.
    const Tone tone = total == 100 ? Tone::Success : Tone::Warning;
    // The badge is on the header and shows while the panel is collapsed; the chip exists only once
    // the content is built.
    setBadge(QStringLiteral("Weight ") + totalText(total), tone);
    if (m_totalChip) {
        m_totalChip->setPillText(QStringLiteral("Total weight: ") + totalText(total));
        m_totalChip->setTone(tone);
    }
}

void RubricEditorPanel::setCompact(bool compact)
{
    // Stored so rows built later use it; the loop updates rows that already exist.
    m_compact = compact;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.grid)
            row.grid->setCompact(compact);
        if (row.layout)
            row.layout->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
}

// ---------------------------------------------------------------- RedFlagRulesPanel
RedFlagRulesPanel::RedFlagRulesPanel(FrameController &frame, QaRubricStore &rules, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("Manager Red-Flag Rules"),
                       QStringLiteral("Phrase-based risk detection. These local checks are merged into QA results even "
                                      "if the LLM misses them."),
                       [this] { return buildContent(); }, parent),
      m_frame(frame), m_rules(rules)
{
    // Mirrors the rubric panel: the store's rules signal drives the count and any rebuild, and the
    // open state is kept under managerRedFlagsOpen.
    setObjectName(QStringLiteral("managerRedFlagRules"));
    connect(&m_rules, &QaRubricStore::redFlagRulesChanged, this, &RedFlagRulesPanel::rulesChanged);
    bindPanelState(this, *frame.context().store, key::managerRedFlagsOpen, false,
                   [this](const QString &text) { m_frame.showError(text); });
    // The count badge is set before any content exists.
    updateCount();
}

// Same handling as the rubric panel: a refused write leaves the rules changed in memory and shows
// the error.
void RedFlagRulesPanel::guarded(const std::function<void()> &edit)
{
    try {
        edit();
    } catch (const StoreError &e) {
        m_frame.showError(QString::fromUtf8(e.what()));
    }
}

void RedFlagRulesPanel::setSaveAction(std::function<void()> action)
{
    m_save = std::move(action);
    // The Save row is created only in buildContent. An open panel is closed and reopened to
    // rebuild it; a closed one picks up the action the next time it opens.
    if (isOpen()) {
        // Rebuild the content so the foot row follows.
        setOpen(false);
        setOpen(true);
    }
}

QWidget *RedFlagRulesPanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(10);
    auto *actions = new QHBoxLayout;
    m_add = makeButton(QStringLiteral("Add red-flag rule"), QStringLiteral("addRedFlagRuleButton"), nullptr, content);
    m_countChip = new Pill(QString(), Tone::Neutral, content);
    m_countChip->setObjectName(QStringLiteral("redFlagCountChip"));
    actions->addWidget(m_add);
    actions->addWidget(m_countChip);
    actions->addStretch();
    l->addLayout(actions);
    m_rowList = new QVBoxLayout;
    m_rowList->setSpacing(10);
    l->addLayout(m_rowList);
    connect(m_add, &QPushButton::clicked, this, [this] {
        QString id;
        // As in the rubric panel, a failed write leaves id empty, so no phrase field is focused.
        guarded([&] { id = m_rules.addRedFlagRule(); });
        for (const Row &row : std::as_const(m_rows))
            if (row.id == id && row.phrase)
                row.phrase->setFocus();
    });
    // The manager QA patch publishes the rubric and rules to the team; it
    // is only offered where it is switched on and wired in.
    if (m_save && qaPatchEnabled(*m_frame.context().store)) {
        // Both the action and the feature flag are checked only when the content is built.
        m_saveRow = new QWidget(content);
        auto *foot = new QHBoxLayout(m_saveRow);
        foot->setContentsMargins(0, 4, 0, 0);
        auto *save = makeButton(QStringLiteral("Save QA rules"), QStringLiteral("saveQaRulesButton"), "primary",
                                m_saveRow);
        foot->addWidget(save);
        foot->addStretch();
        connect(save, &QPushButton::clicked, this, [this] {
            // Checked again at click time, so an empty action does nothing.
            if (m_save)
                m_save();
        });
        // The Save row sits below the rows' layout, so rebuilding the rows never removes it.
        l->addWidget(m_saveRow);
    }
    rebuildRows();
    updateCount();
    return content;
}

// Uses the same id-by-position comparison as the rubric panel: edits to known rules keep their
// rows, while adds, removals, reorders and replacements rebuild them.
void RedFlagRulesPanel::rulesChanged()
{
    updateCount();
    if (!m_rowList)
        return;
    const RedFlagRules &rules = m_rules.redFlagRules();
    bool same = rules.size() == m_rows.size();
    for (qsizetype i = 0; same && i < rules.size(); ++i)
        same = rules[i].id == m_rows[i].id;
    if (!same)
        rebuildRows();
}

void RedFlagRulesPanel::rebuildRows()
{
    // Counted so rowBuilds() can show that typing into a rule rebuilt nothing.
    ++m_rowBuilds;
    clearRows(m_rowList);
    m_rows.clear();
    QWidget *host = m_rowList->parentWidget();
    int n = 0;
    // Each rule becomes a framed row with phrase, severity, category and guidance fields, plus a
    // Remove button.
    for (const RedFlagRule &rule : m_rules.redFlagRules()) {
        ++n;
        const QString id = rule.id;
        auto *box = itemBox(host, QStringLiteral("redFlagRule%1").arg(n));
        auto *bl = new QBoxLayout(m_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, box);
        bl->setContentsMargins(12, 10, 12, 12);
        bl->setSpacing(12);
        auto *grid = new FieldGrid(box);
        auto *phrase = lineEdit(QStringLiteral("redFlagPhrase%1").arg(n), rule.phrase,
                                QStringLiteral("Example: \"guaranteed refund\""), box);
        auto *severity = new QComboBox(box);
        severity->setObjectName(QStringLiteral("redFlagSeverity%1").arg(n));
        severity->addItem(QStringLiteral("Low"), QStringLiteral("low"));
        severity->addItem(QStringLiteral("Medium"), QStringLiteral("medium"));
        severity->addItem(QStringLiteral("High"), QStringLiteral("high"));
        // Matches on the item data, not the label. A rule with "high" selects High; a value such
        // as "critical" matches nothing and becomes a fourth item labelled and valued "critical".
        int index = severity->findData(rule.severity);
        if (index < 0) {
            // A value from elsewhere (a managed configuration) is kept as it is.
            severity->addItem(rule.severity, rule.severity);
            index = severity->count() - 1;
        }
        // Set before the signal is connected, so showing the stored severity writes nothing.
        severity->setCurrentIndex(index);
        auto *category = lineEdit(QStringLiteral("redFlagCategory%1").arg(n), rule.category, QStringLiteral("risk"), box);
        auto *guidance = lineEdit(QStringLiteral("redFlagGuidance%1").arg(n), rule.guidance,
                                  QStringLiteral("What should the auditor coach instead?"), box);
        grid->addField(new Field(QStringLiteral("Phrase"), phrase, QString(), 5, box));
        grid->addField(new Field(QStringLiteral("Severity"), severity, QString(), 3, box));
        grid->addField(new Field(QStringLiteral("Category"), category, QString(), 4, box));
        grid->addField(new Field(QStringLiteral("Guidance"), guidance, QString(), 12, box));
        grid->setCompact(m_compact);
        keepLabelsOnOneLine(grid);
        bl->addWidget(grid, 1);
        auto *remove = makeButton(QStringLiteral("Remove"), QStringLiteral("removeRedFlagRule%1").arg(n), "danger", box);
        remove->setAccessibleDescription(QStringLiteral("Remove red-flag rule %1").arg(n));
        bl->addWidget(remove, 0, Qt::AlignBottom | Qt::AlignRight);
        m_rowList->addWidget(box);
        // Rows added to an open panel show at once, like those built with it.
        box->show();
        m_rows.append({id, box, grid, phrase, bl});

        connect(phrase, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRedFlagField(id, RedFlagField::Phrase, text); });
        });
        // The connection ends when the combo box is destroyed, so the captured pointer is only
        // read while the box exists.
        connect(severity, &QComboBox::currentIndexChanged, this, [this, id, severity] {
            // The item data is what gets stored: choosing "Medium" stores "medium", and an extra
            // value keeps its own text.
            const QString value = severity->currentData().toString();
            guarded([&] { m_rules.setRedFlagField(id, RedFlagField::Severity, value); });
        });
        connect(category, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRedFlagField(id, RedFlagField::Category, text); });
        });
        connect(guidance, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            guarded([&] { m_rules.setRedFlagField(id, RedFlagField::Guidance, text); });
        });
        // Same removal flow as the rubric rows: the rebuild clears this row during the click, and
        // the focus moves to Add.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            guarded([&] { m_rules.removeRedFlagRule(id); });
            if (m_add)
                m_add->setFocus();
        });
    }
}

void RedFlagRulesPanel::updateCount()
{
    const qsizetype n = m_rules.redFlagRules().size();
    // The count badge always uses the neutral tone; any number of rules, including zero, is shown
    // the same way.
    setBadge(QStringLiteral("%1 rules").arg(n), Tone::Neutral);
    if (m_countChip)
        m_countChip->setPillText(QStringLiteral("%1 active rules").arg(n));
}

void RedFlagRulesPanel::setCompact(bool compact)
{
    // Kept for rows built later; the loop updates the grid and direction of existing rows.
    m_compact = compact;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.grid)
            row.grid->setCompact(compact);
        if (row.layout)
            row.layout->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
}

} // namespace qy
