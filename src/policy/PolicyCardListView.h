#pragma once
// The policy library's card list: one box per card in library order (title,
// category, size and status chip, triggers, "Archive"/"Reactivate" and
// "Remove"), at most 430 pixels high with its own scroll bar.
//
// A library holds up to 500 cards, so the list is virtualised: every row has
// the same height, and only the rows that fit the viewport exist as widgets.
// Scrolling moves and rebinds those few rows to other cards, and a library
// change rebinds only what is on screen - opening the panel or archiving a
// card costs the same for 5 cards as for 500. Keyboard users still reach
// every card: Tab and Shift+Tab step through the rows' buttons card by card
// and scroll the list along.

#include <QAbstractScrollArea>
#include <QJsonArray>
#include <QList>
#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace qy {

class Pill;

// The texts one row shows for a card.
struct PolicyCardRowText
{
    QString id;
    QString title;    // the display title ("Policy Article" when empty)
    QString meta;     // "{category} • {length} chars • "
    QString triggers; // "Triggers: a, b, c" or "Triggers: auto-detected after import"
    bool archived = false;
};
PolicyCardRowText policyCardRowText(const QJsonObject &card);

class PolicyCardRow;

class PolicyCardListView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int maxHeight = 430;

    explicit PolicyCardListView(QWidget *parent = nullptr);

    // Takes the library as it is now (shared, not copied) and redraws the
    // rows on screen; the scroll position is kept where it still fits.
    void setCards(const QJsonArray &library);
    int cardCount() const { return int(m_library.size()); }
    // Buttons under the texts instead of beside them.
    void setCompact(bool compact);

    // Scrolls so the card is wholly visible.
    void ensureCardVisible(int index);
    // The row widget showing the card at index; null when it is off screen.
    PolicyCardRow *rowForCard(int index) const;
    // Row widgets that exist (the pool), and how many times rows were bound
    // to card data: a measure of the work a change caused.
    int rowWidgetCount() const { return int(m_rows.size()); }
    quint64 bindCount() const { return m_binds; }
    int rowHeight() const { return m_rowHeight; }

signals:
    void toggleArchivedRequested(const QString &id);
    void removeRequested(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int stride() const { return m_rowHeight + m_spacing; }
    int contentHeight() const;
    void measureRowHeight();
    void updateGeometryForCount();
    void layoutRows();
    PolicyCardRow *makeRow();
    void rowFocused(PolicyCardRow *row);

    QJsonArray m_library;
    QList<PolicyCardRow *> m_rows;
    int m_rowHeight = 92;
    int m_spacing = 8;
    bool m_compact = false;
    quint64 m_binds = 0;
    quint64 m_generation = 0; // bumped by setCards: every row rebinds once
};

// One recycled row.
class PolicyCardRow : public QFrame
{
    Q_OBJECT
public:
    explicit PolicyCardRow(QWidget *parent = nullptr);
    void setCompact(bool compact);
    void bind(int index, const PolicyCardRowText &text, quint64 generation);
    int index() const { return m_index; }
    quint64 generation() const { return m_generation; }
    QString cardId() const { return m_text.id; }
    QString title() const { return m_text.title; }
    bool archived() const { return m_text.archived; }
    QPushButton *toggleButton() const { return m_toggle; }
    QPushButton *removeButton() const { return m_remove; }
    Pill *statusChip() const { return m_chip; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *metaLabel() const { return m_metaLabel; }
    QLabel *triggersLabel() const { return m_triggersLabel; }

signals:
    void toggleClicked(const QString &id);
    void removeClicked(const QString &id);
    void focused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_index = -1;
    quint64 m_generation = 0;
    PolicyCardRowText m_text;
    QLabel *m_titleLabel;
    QLabel *m_metaLabel;
    Pill *m_chip;
    QLabel *m_triggersLabel;
    QPushButton *m_toggle;
    QPushButton *m_remove;
    QBoxLayout *m_outer;
    QBoxLayout *m_buttons;
};

} // namespace qy
