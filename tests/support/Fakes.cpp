/*
 * Each host call is recorded in a public list, and answers come from queues that tests fill in
 * advance. An empty queue yields the cancelled or negative answer.
 */
#include "support/Fakes.h"

namespace qy::test {

bool FakeClipboard::setText(const QString &text)
{
    // A refused text is neither stored nor added to writes.
    if (refuse)
        return false;
    m_text = text;
    writes.append(text);
    return true;
}

std::optional<QString> FakeFileSave::save(const QString &suggestedName, const QByteArray &content,
                                          const QString &mimeType, QString *error)
{
    if (fail) {
        // The error pointer is optional; a null pointer just skips the message.
        if (error)
            *error = QStringLiteral("Saving was refused.");
        return std::nullopt;
    }
    saves.append({suggestedName, content, mimeType});
    // The suggested name is returned as the saved path.
    return suggestedName;
}

std::optional<QString> FakePrompts::askText(const QString &label, bool)
{
    asked.append(label);
    // Queued answers may themselves be nullopt, to script a cancel before a later answer.
    return textAnswers.isEmpty() ? std::nullopt : textAnswers.dequeue();
}

bool FakePrompts::confirm(const QString &title, const QString &)
{
    asked.append(title);
    return confirmAnswers.isEmpty() ? false : confirmAnswers.dequeue();
}

std::optional<QString> FakeFileOpen::openFile(const QString &title, const QStringList &nameFilters)
{
    // Recorded even when no answer is queued; several is false to tell these apart from openFiles
    // picks.
    picks.append({title, nameFilters, false});
    if (fileAnswers.isEmpty())
        return std::nullopt;
    return fileAnswers.dequeue();
}

QStringList FakeFileOpen::openFiles(const QString &title, const QStringList &nameFilters)
{
    picks.append({title, nameFilters, true});
    return filesAnswers.isEmpty() ? QStringList() : filesAnswers.dequeue();
}

} // namespace qy::test
