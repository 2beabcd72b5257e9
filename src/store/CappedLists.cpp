/*
 * Keeps the registry of owner-capped lists and trims a stored JSON list to its cap, writing back
 * only when the list is longer.
 */
#include "store/CappedLists.h"

#include "common/JsText.h"
#include "store/JsonText.h"
#include "store/SettingsStore.h"

#include <QJsonArray>

namespace qy {

void CappedLists::add(const QString &key, int cap)
{
    // A key registered twice keeps one entry, holding the latest cap.
    for (CappedList &l : m_lists) {
        if (l.key == key) {
            l.cap = cap;
            return;
        }
    }
    m_lists.append({key, cap});
}

const CappedList *CappedLists::find(const QString &key) const
{
    for (const CappedList &l : m_lists)
        if (l.key == key)
            return &l;
    return nullptr;
}

// Example: a list of 250 records with cap 200 is written back as its first 200 and reports
// Trimmed; a list of 150 reports Kept with no write.
TrimOutcome trimStoredList(SettingsStore &store, const QString &key, const QString &value, int cap)
{
    const auto parsed = parseAnyJson(value);
    if (!parsed || !parsed->isArray())
        return TrimOutcome::Unreadable;
    try {
        const QJsonArray list = parsed->toArray();
        if (list.size() <= cap)
            return TrimOutcome::Kept;
        QJsonArray kept;
        for (qsizetype i = 0; i < cap; ++i)
            kept.append(list.at(i));
        store.writeJson(key, kept);
        return TrimOutcome::Trimmed;
    } catch (const StoreError &) {
        return TrimOutcome::Failed;
    }
}

} // namespace qy
