/*
 * Implements the shared transcript field and its badge row. TranscriptEdit takes each paste or
 * drop, asks planTranscriptPaste what to do with its text, then either lets the base class insert
 * it or rewrites the whole field in one edit block, and reports the outcome through pasteNote.
 * TranscriptBadgeRow owns four fixed pills. On each setResults it fills them with the
 * compressionBadges output, then the paste-cleanup badge, and hides whatever is left.
 */
#include "transcript/TranscriptWidgets.h"

#include "frame/FlowLayout.h"
#include "frame/SharedWidgets.h"
#include "transcript/PasteCleanup.h"

#include <QMimeData>
#include <QTextCursor>

namespace qy {

// ---------------------------------------------------------------- TranscriptEdit
TranscriptEdit::TranscriptEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void TranscriptEdit::insertFromMimeData(const QMimeData *source)
{
    // A null source or one without text is planned as an empty string, so the plan alone picks the
    // action.
    const QString text = source && source->hasText() ? source->text() : QString();
    PastePlan plan = planTranscriptPaste(text);
    switch (plan.action) {
    case PastePlan::Action::DefaultPaste:
        QPlainTextEdit::insertFromMimeData(source);
        return;
    case PastePlan::Action::DefaultPasteClearNote:
        QPlainTextEdit::insertFromMimeData(source);
        emit pasteNote(QString());
        return;
    case PastePlan::Action::ReplaceField: {
        // One edit block through a cursor keeps the replacement on the
        // document's undo stack: Ctrl+Z brings back the field as it was.
        m_applying = true;
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(plan.text);
        cursor.endEditBlock();
        // Handing this cursor to the widget leaves the caret after the inserted text.
        setTextCursor(cursor);
        m_applying = false;
        emit pasteNote(plan.note);
        return;
    }
    }
}

// ---------------------------------------------------------------- TranscriptBadgeRow
TranscriptBadgeRow::TranscriptBadgeRow(TranscriptField field, const QString &objectPrefix, QWidget *parent)
    : QWidget(parent), m_field(field)
{
    auto *badges = new FlowLayout(this, 6, 6);
    badges->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < m_badges.size(); ++i) {
        m_badges[i] = new Pill(QString(), Tone::Neutral, this);
        m_badges[i]->setObjectName(objectPrefix + QString::number(i + 1));
        badges->addWidget(m_badges[i]);
    }
}

void TranscriptBadgeRow::setResults(const CompressionResult &compression, const PasteCleanupResult &cleanup)
{
    const QList<TranscriptBadge> rows = compressionBadges(compression, m_field);
    const QString cleaned = pasteCleanupBadge(cleanup);
    auto toneOf = [](const QString &t) {
        return t == QLatin1String("success") ? Tone::Success : t == QLatin1String("warning") ? Tone::Warning
                                                                                             : Tone::Neutral;
    };
    size_t i = 0;
    // Compression badges take the slots in order and any beyond four are dropped. When they fill
    // all four, the cleanup badge has no room.
    for (const TranscriptBadge &b : rows) {
        if (i >= m_badges.size())
            break;
        m_badges[i]->setPillText(b.text);
        m_badges[i]->setTone(toneOf(b.tone));
        m_badges[i]->show();
        ++i;
    }
    if (!cleaned.isEmpty() && i < m_badges.size()) {
        m_badges[i]->setPillText(cleaned);
        m_badges[i]->setTone(Tone::Success);
        m_badges[i]->show();
        ++i;
    }
    for (; i < m_badges.size(); ++i)
        m_badges[i]->hide();
}

QStringList TranscriptBadgeRow::texts() const
{
    QStringList out;
    // isHidden reads each pill's own hidden state, independent of whether the row itself is on
    // screen.
    for (Pill *p : m_badges)
        if (!p->isHidden())
            out.append(p->text());
    return out;
}

} // namespace qy
