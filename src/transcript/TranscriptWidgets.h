#pragma once
// The transcript field's widgets shared by the agent and manager screens:
// the text area whose paste goes through the paste cleanup, and the badge
// row that tells what the cleanup and the long-transcript compression did.

#include "transcript/TranscriptCompression.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <array>

namespace qy {

class Pill;
struct PasteCleanupResult;

// A transcript field whose paste goes through the paste cleanup: a whole
// copied ticket page is replaced by its cleaned text (one undo step, so
// Ctrl+Z brings the raw paste back) and the field's note says what was done.
class TranscriptEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TranscriptEdit(QWidget *parent = nullptr);
    // True while a cleaned paste is being written into the field.
    bool applyingPaste() const { return m_applying; }

signals:
    // The note after a paste: the cleanup note, or "" when the paste was
    // inserted as it was.
    void pasteNote(const QString &note);

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool m_applying = false;
};

// The badge row of a transcript field: the long-transcript mode, the size,
// what compression kept (agent: the share sent; manager: the lines
// retained) and, after a cleaned paste, the lines the cleanup kept.
class TranscriptBadgeRow : public QWidget
{
    Q_OBJECT
public:
    // The badges are named {objectPrefix}1 ... {objectPrefix}4.
    TranscriptBadgeRow(TranscriptField field, const QString &objectPrefix, QWidget *parent = nullptr);
    void setResults(const CompressionResult &compression, const PasteCleanupResult &cleanup);
    // The visible badge texts, in order.
    QStringList texts() const;

private:
    TranscriptField m_field;
    std::array<Pill *, 4> m_badges{};
};

} // namespace qy
