#pragma once
// "Smart Policy Routing": the policy library with its counts, the routing and
// long-transcript compression settings, the library import, the card list and
// the nested "Policy Conflict Detector". The content is built only while the
// panel is open; everything it shows comes from the policy library and the
// settings store and is redrawn as they change.

#include "frame/SharedWidgets.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;

namespace qy {

class FieldGrid;
class FrameController;
class PolicyCardListView;
class PolicyConflictPanel;
class PolicyLibrary;

class PolicyRoutingPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    // More cards than this and a line under the list says it scrolls.
    static constexpr int scrollNoteAbove = 12;

    PolicyRoutingPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent = nullptr);

    void setCompact(bool compact);
    // "{n} loaded".
    static QString badgeText(int count);
    // "Scroll to view all {n} loaded policy cards."
    static QString scrollNoteText(int count);
    // The compression threshold choices (characters), in their order.
    static const QList<int> &thresholdChoices();
    // The card list (null while the panel is closed).
    PolicyCardListView *cardList() const;

private:
    QWidget *buildContent();
    void refreshLibrary();
    void refreshRouting();
    void refreshPackAction();
    void refreshCompression();
    void importToLibrary();
    bool mayEdit();

    FrameController &m_frame;
    PolicyLibrary &m_policy;
    bool m_compact = false;

    // Valid while the content exists (m_content not null).
    QPointer<QWidget> m_content;
    Pill *m_activeChip = nullptr;
    Pill *m_archivedChip = nullptr;
    Pill *m_storedChip = nullptr;
    Pill *m_routingChip = nullptr;
    FieldGrid *m_routingGrid = nullptr;
    FieldGrid *m_compressionGrid = nullptr;
    QComboBox *m_routingCombo = nullptr;
    QComboBox *m_maxCombo = nullptr;
    QComboBox *m_compressionCombo = nullptr;
    QComboBox *m_thresholdCombo = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    PolicyCardListView *m_list = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_scrollNote = nullptr;
    PolicyConflictPanel *m_conflicts = nullptr;
};

} // namespace qy
