#pragma once
// The half-circle score gauge: a caption above, the arc with its value in
// the middle, and a line under it. The arc eases to a new value and breathes
// slowly while it is on screen. Assistive technology reads the gauge as an
// indicator whose value is the text shown over the arc.

#include "qa/ScoreGauge.h"

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace qy {

class ScoreGaugeCanvas;

class ScoreGaugeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ScoreGaugeWidget(const QString &label, QWidget *parent = nullptr);

    // value: 0-100 (clamped); tone: "neutral", "success", "warning", "danger".
    void setGauge(double value, const QString &sublabel, const QString &tone);
    void setMode(GaugeMode mode);
    void setCompact(bool compact);

    QString label() const { return m_label; }
    double value() const { return m_value; }
    QString tone() const { return m_tone; }
    // What is written over the arc and under it.
    QString valueText() const;
    QString sublabelText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class ScoreGaugeCanvas;
    void updateTexts();

    QString m_label;
    QString m_sublabel;
    QString m_tone = QStringLiteral("neutral");
    double m_value = 0;
    double m_shown = 0; // the arc's value while it eases
    double m_breath = 0;
    GaugeMode m_mode = GaugeMode::Percent;
    bool m_compact = false;
    QLabel *m_caption;
    ScoreGaugeCanvas *m_canvas;
    QLabel *m_sub;
    QVariantAnimation *m_ease;
    QVariantAnimation *m_breathe;
};

} // namespace qy
