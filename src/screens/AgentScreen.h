#pragma once
// "Agent Console": the agent's screen. The agent types the ticket id, pastes
// the call transcript, presses one button, reviews the ticket-ready wrap and
// copies it into the ticketing system. The rules live in GenerateWrap; this
// screen draws its state and forwards the agent's edits.

#include "frame/ScreenBase.h"
#include "transcript/TranscriptWidgets.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <array>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QPushButton;

namespace qy {

class Card;
class CollapsiblePanel;
class FieldGrid;
class GenerateWrap;
class MetricCard;
class Pill;

class AgentScreen : public ScreenBase
{
    Q_OBJECT
public:
    explicit AgentScreen(FrameController &frame, QWidget *parent = nullptr);
    ~AgentScreen() override;

    void setCompact(bool compact) override;
    QBoxLayout *errorSlot() const override;
    QWidget *pinnableActions() const override;
    void takeBackPinnableActions() override;

    GenerateWrap &workflow() const { return *m_flow; }
    TranscriptEdit *transcriptField() const { return m_transcript; }
    QString pasteNote() const { return m_note; }
    // Hands a pending transcript edit to the workflow now (the field normally
    // does it once per burst of keystrokes).
    void flushTranscript();
    // The visible badge texts of the transcript badge row, in order.
    QStringList badgeTexts() const;

signals:
    // The wrap processing state ("idle", "processing", "success", "error"),
    // which the header logo follows.
    void processingStateChanged(const QString &state);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildSnapshot();
    QWidget *buildCaseMetadata();
    QWidget *buildOutputActions();
    QWidget *buildWorkSurface();
    QWidget *buildKioskCard();
    void syncTranscript();
    void setNote(const QString &note);
    void updateBadges();
    void updateButtons();
    void updateFeatures();
    void updateCounters();
    void placeMetrics();
    void placeSteps();
    void placeSurface();
    void updateFrameBound();
    void updateNoteColour();
    void onStateChanged(const QString &state);
    void startGenerate();

    GenerateWrap *m_flow;
    CollapsiblePanel *m_snapshot = nullptr;
    std::array<QPointer<MetricCard>, 4> m_metrics{};
    QPointer<QGridLayout> m_metricGrid;
    QBoxLayout *m_mainRow = nullptr;
    QBoxLayout *m_topRow = nullptr;
    QWidget *m_surface = nullptr;
    QWidget *m_caseCard = nullptr;
    QWidget *m_actionsCard = nullptr;
    QVBoxLayout *m_actionsBody = nullptr;
    QPointer<QWidget> m_actionRow; // buttons and error slot; the frame may pin it
    QWidget *m_workCard = nullptr;
    QBoxLayout *m_caseFoot = nullptr;
    QBoxLayout *m_intakeHead = nullptr;
    QBoxLayout *m_stepsRow = nullptr;
    QWidget *m_steps = nullptr;
    std::array<QBoxLayout *, 3> m_stepHeads{};
    std::array<QFrame *, 3> m_stepCards{};
    QVBoxLayout *m_errorSlot = nullptr;
    QBoxLayout *m_surfaceRow = nullptr;
    FieldGrid *m_caseGrid = nullptr;
    QLineEdit *m_ticket = nullptr;
    QLineEdit *m_audit = nullptr;
    QLabel *m_customNote = nullptr;
    QPushButton *m_generate = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_newAudit = nullptr;
    TranscriptBadgeRow *m_badgeRow = nullptr;
    QLabel *m_noteLabel = nullptr;
    QString m_note;
    TranscriptEdit *m_transcript = nullptr;
    QPlainTextEdit *m_output = nullptr;
    Card *m_kiosk = nullptr;
    QTimer m_derivedTimer;
};

} // namespace qy
