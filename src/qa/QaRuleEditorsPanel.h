#pragma once
// The manager's QA editors: "QA Rubric Editor" (scoring categories with
// their weights and the live weight total) and "Manager Red-Flag Rules"
// (phrases the local check merges into every audit). Each keystroke is
// stored at once through QaRubricStore; the rows are only rebuilt when an
// item is added, removed or the whole list is replaced, never per keystroke.

#include "frame/SharedWidgets.h"

#include <QList>
#include <QPointer>

#include <functional>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace qy {

class FieldGrid;
class FrameController;
class QaRubricStore;

class RubricEditorPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    RubricEditorPanel(FrameController &frame, QaRubricStore &rules, QWidget *parent = nullptr);
    void setCompact(bool compact);
    // How often the item rows were built (a keystroke must not rebuild them).
    int rowBuilds() const { return m_rowBuilds; }

private:
    struct Row
    {
        QString id;
        QPointer<QFrame> box;
        QPointer<FieldGrid> grid;
        QPointer<QLineEdit> name;
        QPointer<QBoxLayout> layout;
    };
    QWidget *buildContent();
    void rubricChanged();
    void rebuildRows();
    void updateTotal();
    void guarded(const std::function<void()> &edit);

    FrameController &m_frame;
    QaRubricStore &m_rules;
    bool m_compact = false;
    int m_rowBuilds = 0;
    QList<Row> m_rows;
    QPointer<QVBoxLayout> m_rowList;
    QPointer<Pill> m_totalChip;
    QPointer<QPushButton> m_add;
};

class RedFlagRulesPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    RedFlagRulesPanel(FrameController &frame, QaRubricStore &rules, QWidget *parent = nullptr);
    void setCompact(bool compact);
    // The "Save QA rules" action (the manager QA patch). Without one, or with
    // the managerQaPatch feature flag off, the button is not shown.
    void setSaveAction(std::function<void()> action);
    int rowBuilds() const { return m_rowBuilds; }

private:
    struct Row
    {
        QString id;
        QPointer<QFrame> box;
        QPointer<FieldGrid> grid;
        QPointer<QLineEdit> phrase;
        QPointer<QBoxLayout> layout;
    };
    QWidget *buildContent();
    void rulesChanged();
    void rebuildRows();
    void updateCount();
    void guarded(const std::function<void()> &edit);

    FrameController &m_frame;
    QaRubricStore &m_rules;
    bool m_compact = false;
    int m_rowBuilds = 0;
    std::function<void()> m_save;
    QList<Row> m_rows;
    QPointer<QVBoxLayout> m_rowList;
    QPointer<Pill> m_countChip;
    QPointer<QPushButton> m_add;
    QPointer<QWidget> m_saveRow;
};

} // namespace qy
