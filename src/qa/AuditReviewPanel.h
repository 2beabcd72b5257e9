#pragma once
// The audit half of the manager screen: "Audit Intake" (ticket and audit
// ids), "Review Workspace" (the transcript with its paste cleanup and badge
// row, the agent's wrap notes), "Audit Actions" (run, routing chips, clear,
// copy, export), the result panels and "Raw QA JSON". It binds its fields to
// the QA workflow (QaRun) and draws the workflow's state.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qy {

class Card;
class CollapsiblePanel;
class FieldGrid;
class FrameController;
class Pill;
class QaRun;
class TranscriptBadgeRow;
class TranscriptEdit;

class AuditReviewPanel : public QWidget
{
    Q_OBJECT
public:
    AuditReviewPanel(FrameController &frame, QaRun &qa, QWidget *parent = nullptr);
    void setCompact(bool compact);

    TranscriptEdit *transcriptField() const { return m_transcript; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QString pasteNote() const;
    QStringList badgeTexts() const;
    // Hands pending edits of the transcript and notes to the workflow now
    // (the fields normally do it once per burst of keystrokes).
    void flushInputs();
    // Redraws the badge row and routing chips from the workflow now.
    void refreshDerived();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildIntake();
    QWidget *buildReview();
    QWidget *buildActions();
    QWidget *buildResults();
    QWidget *buildRawJson();
    void syncInputs();
    void setNote(const QString &note);
    void alignNotes();
    void refreshButtons();
    void refreshResult();
    void refreshRawJson();
    void onStateChanged(const QString &state);
    void startRun();
    void applySizes();

    FrameController &m_frame;
    QaRun &m_qa;
    bool m_compact = false;
    QTimer m_inputTimer;
    QTimer m_derivedTimer;

    FieldGrid *m_idGrid = nullptr;
    QLineEdit *m_ticket = nullptr;
    QLineEdit *m_audit = nullptr;
    QBoxLayout *m_reviewRow = nullptr;
    TranscriptBadgeRow *m_badges = nullptr;
    QWidget *m_badgeSpacer = nullptr;
    QLabel *m_noteLabel = nullptr;
    TranscriptEdit *m_transcript = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_run = nullptr;
    Pill *m_matchedChip = nullptr;
    Pill *m_conflictChip = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    Card *m_noResult = nullptr;
    QWidget *m_resultGrid = nullptr;
    QLabel *m_scoreValue = nullptr;
    QLabel *m_gradeLine = nullptr;
    QLabel *m_confidenceLine = nullptr;
    std::array<QWidget *, 6> m_cells{};
    std::array<QPlainTextEdit *, 5> m_resultAreas{};
    CollapsiblePanel *m_raw = nullptr;
    QPointer<QPlainTextEdit> m_rawText;
    QPointer<QPushButton> m_copyRaw;
    QPointer<QPushButton> m_clearRaw;
};

} // namespace qy
