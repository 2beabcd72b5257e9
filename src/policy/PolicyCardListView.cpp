/*
 * Shows a policy library as a virtualised, scrolling list of card rows. policyCardRowText turns a
 * card object into the texts one row shows, and PolicyCardRow displays them with elided labels and
 * two buttons. PolicyCardListView keeps the library array and a pool of rows that only grows. On
 * each scroll, resize or setCards it works out which cards fall in the viewport, rebinds only the
 * rows whose card or generation changed, and places them by pixel offset. It also takes over Tab
 * and Shift+Tab so the focus walks button by button through every card, scrolling the list as it
 * goes.
 */
#include "policy/PolicyCardListView.h"

#include "common/JsText.h"
#include "frame/SharedWidgets.h"
#include "frame/Theme.h"
#include "policy/PolicyCard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

namespace qy {

namespace {

// Only the first ten triggers appear in a row; the rest are left out of the text and its tooltip.
constexpr int kTriggersShown = 10;

// A one-line label that shows as much of its text as fits and ends in an
// ellipsis otherwise; the whole text is its tooltip and accessible name.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const char *role, QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setProperty("qyRole", QLatin1String(role));
        setWordWrap(false);
        // The layout gives it the room there is; the text never widens the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(24);
    }
    // Skips equal text, so rebinding a row to the same card does no elision work.
    void setFullText(const QString &text)
    {
        if (text == m_full)
            return;
        m_full = text;
        setAccessibleName(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // Elides to the label's current width, which the layout sets because of the Ignored
        // horizontal policy; a zero width gives an empty text.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()));
        setText(shown);
        // The tooltip appears only when text was cut off; an unelided label has none.
        setToolTip(shown == m_full ? QString() : Qt::convertFromPlainText(m_full));
    }
    QString m_full;
};

} // namespace

// Reads loosely typed fields: an empty category becomes "General". The size is the length of the
// card's text field, so a 1234-character text gives "General • " + groupedLocale(1234) + " chars •
// ".
PolicyCardRowText policyCardRowText(const QJsonObject &card)
{
    PolicyCardRowText t;
    t.id = policyField(card, QLatin1String("id"));
    t.title = policyDisplayTitle(card);
    if (t.title.isEmpty())
        t.title = kPolicyArticle;
    QString category = policyField(card, QLatin1String("category"));
    if (category.isEmpty())
        category = QStringLiteral("General");
    t.meta = category + QStringLiteral(" \u2022 ") + groupedLocale(double(policyField(card, QLatin1String("text")).size()))
        + QStringLiteral(" chars \u2022 ");
    const QStringList triggers = policyListField(card, QLatin1String("triggers"));
    t.triggers = QStringLiteral("Triggers: ")
        + (triggers.isEmpty() ? QStringLiteral("auto-detected after import")
                              : QStringList(triggers.mid(0, kTriggersShown)).join(QStringLiteral(", ")));
    t.archived = isArchivedPolicy(card);
    return t;
}

// ---------------------------------------------------------------- row

PolicyCardRow::PolicyCardRow(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("policyCardRow"));
    setProperty("qyRole", QStringLiteral("panel"));
    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_outer->setContentsMargins(14, 10, 12, 10);
    m_outer->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new ElidedLabel("cardTitle", this);
    title->setObjectName(QStringLiteral("policyCardTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_titleLabel = title;
    texts->addWidget(title);

    auto *metaRow = new QHBoxLayout;
    metaRow->setSpacing(0);
    m_metaLabel = makeLabel(QString(), "muted", this);
    m_metaLabel->setObjectName(QStringLiteral("policyCardMeta"));
    m_metaLabel->setWordWrap(false);
    m_chip = new Pill(QString(), Tone::Success, this);
    m_chip->setObjectName(QStringLiteral("policyCardStatus"));
    metaRow->addWidget(m_metaLabel);
    metaRow->addWidget(m_chip);
    metaRow->addStretch(1);
    texts->addLayout(metaRow);

    auto *triggers = new ElidedLabel("help", this);
    triggers->setObjectName(QStringLiteral("policyCardTriggers"));
    m_triggersLabel = triggers;
    texts->addWidget(triggers);
    m_outer->addLayout(texts, 1);

    m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons->setSpacing(8);
    m_toggle = makeButton(QStringLiteral("Archive"), QStringLiteral("policyCardToggleButton"), nullptr, this);
    m_remove = makeButton(QStringLiteral("Remove"), QStringLiteral("policyCardRemoveButton"), "danger", this);
    m_buttons->addWidget(m_toggle);
    m_buttons->addWidget(m_remove);
    m_outer->addLayout(m_buttons);
    m_outer->setAlignment(m_buttons, Qt::AlignVCenter);

    // Focus reaching either button is reported through focused(), which the list uses to scroll
    // that card into view.
    for (QPushButton *b : {m_toggle, m_remove})
        b->installEventFilter(this);
    // The lambdas read m_text at click time, so a recycled row reports the card it shows now, not
    // the one it was made for.
    connect(m_toggle, &QPushButton::clicked, this, [this] { emit toggleClicked(m_text.id); });
    connect(m_remove, &QPushButton::clicked, this, [this] { emit removeClicked(m_text.id); });
}

void PolicyCardRow::setCompact(bool compact)
{
    m_outer->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_outer->setAlignment(m_buttons, compact ? Qt::AlignLeft : Qt::AlignVCenter);
}

// Called on every rebind, so each property is compared first and changed only when it differs.
void PolicyCardRow::bind(int index, const PolicyCardRowText &text, quint64 generation)
{
    m_index = index;
    m_generation = generation;
    m_text = text;
    static_cast<ElidedLabel *>(m_titleLabel)->setFullText(text.title);
    m_metaLabel->setText(text.meta);
    static_cast<ElidedLabel *>(m_triggersLabel)->setFullText(text.triggers);
    setAccessibleName(text.title);
    m_toggle->setAccessibleDescription(text.title);
    m_remove->setAccessibleDescription(text.title);
    m_chip->setPillText(text.archived ? QStringLiteral("Archived") : QStringLiteral("Active"));
    const Tone tone = text.archived ? Tone::Warning : Tone::Success;
    if (m_chip->tone() != tone)
        m_chip->setTone(tone);
    const QString action = text.archived ? QStringLiteral("Reactivate") : QStringLiteral("Archive");
    m_toggle->setText(action);
    m_toggle->setAccessibleName(action);
    // Restyling is the costly part of a rebind: only when the look changes.
    const QVariant variant = text.archived ? QVariant(QStringLiteral("success")) : QVariant();
    if (m_toggle->property("qyVariant") != variant) {
        m_toggle->setProperty("qyVariant", variant);
        theme::repolish(m_toggle);
    }
}

bool PolicyCardRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_toggle || watched == m_remove))
        emit focused();
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- list

PolicyCardListView::PolicyCardListView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("policyCardList"));
    setAccessibleName(QStringLiteral("Policy cards"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes straight to the cards' buttons; the list takes the focus only
    // when the focused card scrolls away, so Page Up/Down keep working.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    // The height is fixed to the content and capped by maxHeight in updateGeometryForCount, so the
    // list never stretches vertically.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    measureRowHeight();
    updateGeometryForCount();
}

void PolicyCardListView::measureRowHeight()
{
    // Every row has one line of title, meta and triggers, so one sample row
    // tells the height of all of them.
    PolicyCardRow sample;
    // The sample uses the current compact setting, because stacked buttons make a taller row.
    sample.setCompact(m_compact);
    sample.bind(0, PolicyCardRowText{QStringLiteral("x"), QStringLiteral("Sample"), QStringLiteral("General \u2022 "),
                                     QStringLiteral("Triggers: sample"), false},
                0);
    sample.ensurePolished();
    // At least 48 pixels. Every stride, scroll range and row position below assumes this single
    // height.
    m_rowHeight = std::max(48, sample.sizeHint().height());
}

void PolicyCardListView::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    for (PolicyCardRow *row : std::as_const(m_rows))
        row->setCompact(compact);
    measureRowHeight();
    updateGeometryForCount();
    layoutRows();
}

int PolicyCardListView::contentHeight() const
{
    const int n = cardCount();
    // Rows sit one stride apart with no gap after the last. For example, 3 cards with 92-pixel
    // rows and 8-pixel spacing give 3 * 100 - 8 = 292.
    return n == 0 ? 0 : n * stride() - m_spacing;
}

void PolicyCardListView::updateGeometryForCount()
{
    // With 10 cards the content is 992 pixels, so the widget is 430 high and the scroll range is
    // the rest. Each arrow step is a third of a stride, 33 pixels at the default size.
    setFixedHeight(std::min(maxHeight, contentHeight()));
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setRange(0, std::max(0, contentHeight() - visible));
    bar->setPageStep(std::max(1, visible));
    bar->setSingleStep(std::max(1, stride() / 3));
}

void PolicyCardListView::setCards(const QJsonArray &library)
{
    m_library = library;
    // A new generation makes every visible row rebind once, even if its index is unchanged,
    // because the card at that index may differ.
    ++m_generation;
    updateGeometryForCount();
    layoutRows();
}

PolicyCardRow *PolicyCardListView::makeRow()
{
    // Rows are children of the viewport, which clips the partly scrolled rows at the top and
    // bottom.
    auto *row = new PolicyCardRow(viewport());
    row->setCompact(m_compact);
    connect(row, &PolicyCardRow::toggleClicked, this, &PolicyCardListView::toggleArchivedRequested);
    connect(row, &PolicyCardRow::removeClicked, this, &PolicyCardListView::removeRequested);
    connect(row, &PolicyCardRow::focused, this, [this, row] { rowFocused(row); });
    return row;
}

void PolicyCardListView::layoutRows()
{
    const int n = cardCount();
    const int value = verticalScrollBar()->value();
    // For example, scroll value 250 with a stride of 100 gives first = 2. A 430-pixel viewport
    // then needs 430 / 100 + 2 = 6 rows, which covers the partial rows at both ends.
    const int first = n == 0 ? 0 : std::min(n - 1, value / stride());
    const int needed = n == 0 ? 0 : std::min(n - first, viewport()->height() / stride() + 2);
    // The pool grows to what the viewport needs and is never shrunk; surplus rows are only hidden.
    while (m_rows.size() < needed)
        m_rows.append(makeRow());

    // The card whose button has the focus, so the focus can follow it.
    QWidget *focus = QApplication::focusWidget();
    // The focused card is recorded before rebinding, because rebinding may move the focused row
    // onto another card.
    int focusedCard = -1;
    bool focusOnRemove = false;
    for (PolicyCardRow *row : std::as_const(m_rows))
        if (focus && row->isVisible() && (focus == row->toggleButton() || focus == row->removeButton())) {
            focusedCard = row->index();
            focusOnRemove = focus == row->removeButton();
        }

    const int width = viewport()->width();
    for (int i = 0; i < m_rows.size(); ++i) {
        PolicyCardRow *row = m_rows.at(i);
        const int index = first + i;
        if (i >= needed || index >= n) {
            row->hide();
            continue;
        }
        // Only rows that now show another card, or that hold data from an older setCards, are
        // rebound; bindCount counts these.
        if (row->index() != index || row->generation() != m_generation) {
            row->bind(index, policyCardRowText(m_library.at(index).toObject()), m_generation);
            ++m_binds;
        }
        // The y position is the card's offset in the content minus the scroll value, so the first
        // row may start above the viewport.
        row->setGeometry(0, index * stride() - value, width, m_rowHeight);
        row->show();
    }

    if (focusedCard >= 0) {
        if (PolicyCardRow *row = rowForCard(focusedCard)) {
            QPushButton *b = focusOnRemove ? row->removeButton() : row->toggleButton();
            if (QApplication::focusWidget() != b)
                b->setFocus(Qt::OtherFocusReason);
        } else {
            // The focused card scrolled out of view: the list takes the focus, so it is not lost
            // and Page Up/Down keep working.
            setFocus(Qt::OtherFocusReason);
        }
    }
}

PolicyCardRow *PolicyCardListView::rowForCard(int index) const
{
    // Hidden rows and rows still bound to an older generation are ignored, so a stale row is never
    // taken for the card.
    for (PolicyCardRow *row : m_rows)
        if (!row->isHidden() && row->index() == index && row->generation() == m_generation)
            return row;
    return nullptr;
}

void PolicyCardListView::ensureCardVisible(int index)
{
    if (index < 0 || index >= cardCount())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = index * stride();
    const int bottom = top + m_rowHeight;
    const int visible = viewport()->height();
    // Scrolls by the least amount: align the top when the card is above the view, else its bottom
    // when it is below. Changing the value lays out the rows through scrollContentsBy.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + visible)
        bar->setValue(bottom - visible);
}

void PolicyCardListView::rowFocused(PolicyCardRow *row)
{
    if (row->index() >= 0)
        ensureCardVisible(row->index());
}

bool PolicyCardListView::focusNextPrevChild(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    PolicyCardRow *current = nullptr;
    for (PolicyCardRow *row : std::as_const(m_rows))
        if (focus && (focus == row->toggleButton() || focus == row->removeButton()))
            current = row;
    const int n = cardCount();
    int target = -1;
    bool toRemove = false;
    if (current) {
        const bool onRemove = focus == current->removeButton();
        const int index = current->index();
        if (next) {
            // Inside a card Tab goes Archive, then Remove, then the next card's Archive. Shift+Tab
            // goes backwards through the same order, so both directions flip between the two
            // buttons.
            target = onRemove ? index + 1 : index;
            toRemove = !onRemove;
        } else {
            target = onRemove ? index : index - 1;
            toRemove = !onRemove;
        }
        if (target < 0 || target >= n)
            return QAbstractScrollArea::focusNextPrevChild(next); // leave the list
    } else if (focus == this && n > 0) {
        // The list itself had the focus: into the first card on screen
        // (forwards) or the last one (backwards).
        const int value = verticalScrollBar()->value();
        // The first card whose top is on screen (rounded up) and the last card whose bottom is.
        // With value 250, stride 100 and a 430 viewport, first = 3 and last = 680 / 100 - 1 = 5.
        const int first = std::min(n - 1, (value + stride() - 1) / stride());
        const int last = std::max(0, std::min(n - 1, (value + viewport()->height()) / stride() - 1));
        target = next ? first : std::max(first, last);
        toRemove = !next;
    } else {
        return QAbstractScrollArea::focusNextPrevChild(next);
    }
    // Scrolling first makes sure a row is bound to the target before rowForCard looks for it.
    ensureCardVisible(target);
    if (PolicyCardRow *row = rowForCard(target)) {
        (toRemove ? row->removeButton() : row->toggleButton())
            ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void PolicyCardListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometryForCount();
    layoutRows();
}

// The offsets are ignored: layoutRows places every row from the scroll bar value.
void PolicyCardListView::scrollContentsBy(int, int) { layoutRows(); }

QSize PolicyCardListView::sizeHint() const { return {480, std::min(maxHeight, contentHeight())}; }

QSize PolicyCardListView::minimumSizeHint() const { return {200, std::min(maxHeight, contentHeight())}; }

} // namespace qy
