/*
 * Wraps a PolicyOptimizer in a collapsible panel. The constructor routes the optimizer's error,
 * busy and copy hooks to the frame controller, stores the open or closed state, and mirrors the
 * processing state onto the frame. The content comes from the builder handed to CollapsiblePanel,
 * and until it exists refresh() updates only the badge. Afterwards refresh() keeps the badge, the
 * button states and the read-only result view in step with the optimizer on every resultChanged
 * and runningChanged.
 */
#include "policy/PolicyOptimizerPanel.h"

#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "host/Async.h"
#include "policy/PolicyOptimizer.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qy {

PolicyOptimizerPanel::PolicyOptimizerPanel(FrameController &frame, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("Auto Policy Optimizer"),
                       QStringLiteral("Condenses the active policy pack into hard stops, required steps, red-flag "
                                      "phrases, and approved language for faster manager QA work."),
                       [this] { return buildContent(); }, parent)
    , m_frame(frame)
    , m_optimizer(new PolicyOptimizer(frame.context(), this))
{
    setObjectName(QStringLiteral("policyOptimizerPanel"));
    PolicyOptimizerHooks hooks;
    hooks.showError = [this](const QString &text) { m_frame.showError(text); };
    hooks.setBusy = [this](bool on) { m_frame.setBusy(on); };
    hooks.copyText = [this](const QString &text) { return m_frame.copyText(text); };
    m_optimizer->setHooks(std::move(hooks));

    SettingsStore *store = frame.context().store;
    // The panel opens or closes before the flag is written. A refused write leaves the new state
    // on screen and only shows the store's message.
    connect(this, &CollapsiblePanel::toggleRequested, this, [this, store](bool open) {
        setOpen(open);
        try {
            store->writeFlag(key::managerOptimizerOpen, open);
        } catch (const StoreError &e) {
            m_frame.showError(QString::fromUtf8(e.what()));
        }
    });
    connect(m_optimizer, &PolicyOptimizer::resultChanged, this, &PolicyOptimizerPanel::refresh);
    connect(m_optimizer, &PolicyOptimizer::runningChanged, this, &PolicyOptimizerPanel::refresh);
    // The header logo shows the optimizer's processing state like the audit's.
    connect(m_optimizer, &PolicyOptimizer::processingStateChanged, this,
            [this](const QString &state) { m_frame.showProcessingState(state); });
    // With no stored flag the panel starts open.
    setOpen(store->readFlagDefault(key::managerOptimizerOpen, true));
    // At this point the content may not exist yet, so this call may set only the badge.
    refresh();
}

QWidget *PolicyOptimizerPanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(10);
    // The four buttons wrap onto a second line in a notepad-sized window.
    auto *actionsHost = new QWidget(content);
    auto *actions = new FlowLayout(actionsHost, 10, 8);
    m_optimize = makeButton(QStringLiteral("Optimize current policy"), QStringLiteral("optimizePolicyButton"),
                            "primary", content);
    m_copy = makeButton(QStringLiteral("Copy optimized policy"), QStringLiteral("copyOptimizedPolicyButton"), nullptr,
                        content);
    m_use = makeButton(QStringLiteral("Use as active policy"), QStringLiteral("useOptimizedPolicyButton"), "success",
                       content);
    m_clear = makeButton(QStringLiteral("Clear active policy"), QStringLiteral("clearOptimizedPolicyButton"), "danger",
                         content);
    for (QPushButton *b : {m_optimize, m_copy, m_use, m_clear})
        actions->addWidget(b);
    l->addWidget(actionsHost);

    m_result = new QPlainTextEdit(content);
    m_result->setObjectName(QStringLiteral("optimizedPolicyText"));
    m_result->setAccessibleName(QStringLiteral("Optimized policy"));
    m_result->setReadOnly(true);
    m_result->setTabChangesFocus(true);
    m_result->setPlaceholderText(QStringLiteral("Run the optimizer to generate a cleaner QA-ready policy pack."));
    // Polishing first applies the style, so the font metrics used for the height match what is
    // drawn.
    m_result->ensurePolished();
    // Twelve text lines plus both document margins, both frame edges and 18 pixels. For example, a
    // line spacing of 16, a margin of 4 and a frame of 1 give 192 + 8 + 2 + 18 = 220.
    m_result->setFixedHeight(m_result->fontMetrics().lineSpacing() * 12
                             + int(m_result->document()->documentMargin() * 2) + m_result->frameWidth() * 2 + 18);
    l->addWidget(m_result);

    // The button is disabled through runningChanged(true), which calls refresh(), not directly
    // here.
    connect(m_optimize, &QPushButton::clicked, this, [this] { launch(m_optimizer->optimize()); });
    // The return values of copy and use are dropped; failures reach the user through the
    // error-line hook.
    connect(m_copy, &QPushButton::clicked, m_optimizer, &PolicyOptimizer::copyOptimized);
    connect(m_use, &QPushButton::clicked, m_optimizer, &PolicyOptimizer::useAsActivePolicy);
    connect(m_clear, &QPushButton::clicked, m_optimizer, &PolicyOptimizer::clearOptimized);
    m_content = content;
    refresh();
    return content;
}

void PolicyOptimizerPanel::refresh()
{
    const bool has = m_optimizer->hasResult();
    setBadge(has ? QStringLiteral("Optimized") : QStringLiteral("Ready"), has ? Tone::Success : Tone::Neutral);
    if (!m_content)
        return;
    // Copy, use and clear depend only on whether a result exists. A rerun therefore leaves them
    // enabled while the earlier result is still shown.
    m_optimize->setEnabled(!m_optimizer->isRunning());
    for (QPushButton *b : {m_copy, m_use, m_clear})
        b->setEnabled(has);
    const QString text = m_optimizer->optimizedText();
    // Equal text is not set again, which keeps the view's cursor and scroll position.
    if (m_result->toPlainText() != text)
        m_result->setPlainText(text);
    // While the view is empty, the placeholder text also serves as the accessible description;
    // once there is a result the description is cleared.
    m_result->setAccessibleDescription(has ? QString() : m_result->placeholderText());
}

} // namespace qy
