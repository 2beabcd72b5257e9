/*
 * Loads, holds and saves the QA rubric and the red-flag rule lists. The free read functions try
 * three sources in turn: the stored list, then the cached managed configuration's `qa` section,
 * then the defaults. QaRubricStore keeps both lists in memory. Each editing method builds a new
 * list through the matching free qy:: function and passes it to setRubric or setRules. Those
 * assign the list, emit the change signal and only then write the whole list, so a refused write
 * leaves listeners already updated.
 */
#include "qa/QaRubricStore.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

namespace qy {
namespace {

// Returns one field of the cached configuration's `qa` object. A missing cache, section or field
// gives an undefined value, which callers treat like any other non-list.
QJsonValue cachedQaList(const SettingsStore &store, QLatin1String field)
{
    const QJsonObject qa =
        store.readJson(key::managedConfigCache).toObject().value(QLatin1String("qa")).toObject();
    return qa.value(field);
}

} // namespace

Rubric initialRubric(const SettingsStore &store, const IdMaker &newId)
{
    const QJsonValue cached = cachedQaList(store, QLatin1String("rubric"));
    // Only a JSON array is used. A string, object or undefined value falls through to the
    // defaults.
    return cached.isArray() ? rubricFromJson(cached.toArray()) : defaultRubric(newId);
}

RedFlagRules initialRedFlagRules(const SettingsStore &store, const IdMaker &newId)
{
    const QJsonValue cached = cachedQaList(store, QLatin1String("redFlags"));
    return cached.isArray() ? redFlagRulesFromJson(cached.toArray()) : defaultRedFlagRules(newId);
}

Rubric readRubric(const SettingsStore &store, const IdMaker &newId)
{
    const QJsonValue v = store.readJson(key::qaRubricData);
    // An empty stored array still counts as a list, so a user who removed every item keeps an
    // empty rubric instead of getting the cached or default one back.
    return v.isArray() ? rubricFromJson(v.toArray()) : initialRubric(store, newId);
}

RedFlagRules readRedFlagRules(const SettingsStore &store, const IdMaker &newId)
{
    const QJsonValue v = store.readJson(key::redFlagRulesData);
    return v.isArray() ? redFlagRulesFromJson(v.toArray()) : initialRedFlagRules(store, newId);
}

QaRubricStore::QaRubricStore(SettingsStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
    // setIdMaker can only be called after this, so any defaults built here get an empty id maker.
    reload();
}

// Without a maker set, ids come from newUuid.
QString QaRubricStore::makeId() const { return m_newId ? m_newId() : newUuid(); }

void QaRubricStore::reload()
{
    m_rubric = readRubric(m_store, m_newId);
    m_rules = readRedFlagRules(m_store, m_newId);
    emit rubricChanged();
    emit redFlagRulesChanged();
}

void QaRubricStore::setRubric(Rubric rubric)
{
    m_rubric = std::move(rubric);
    // The signal goes out before the write, so editors and the total follow the new list even when
    // writeJson throws StoreError.
    emit rubricChanged();
    m_store.writeJson(key::qaRubricData, rubricToJson(m_rubric));
}

void QaRubricStore::setRules(RedFlagRules rules)
{
    m_rules = std::move(rules);
    emit redFlagRulesChanged();
    m_store.writeJson(key::redFlagRulesData, redFlagRulesToJson(m_rules));
}

QString QaRubricStore::addRubricItem()
{
    // The id is made here rather than inside the list function so it can be returned for focusing
    // the new row.
    const QString id = makeId();
    setRubric(qy::addRubricItem(m_rubric, id));
    return id;
}

void QaRubricStore::setRubricField(const QString &id, RubricField field, const QString &value)
{
    setRubric(qy::setRubricField(m_rubric, id, field, value));
}

void QaRubricStore::removeRubricItem(const QString &id) { setRubric(qy::removeRubricItem(m_rubric, id)); }

QString QaRubricStore::addRedFlagRule()
{
    const QString id = makeId();
    setRules(qy::addRedFlagRule(m_rules, id));
    return id;
}

void QaRubricStore::setRedFlagField(const QString &id, RedFlagField field, const QString &value)
{
    setRules(qy::setRedFlagField(m_rules, id, field, value));
}

void QaRubricStore::removeRedFlagRule(const QString &id) { setRules(qy::removeRedFlagRule(m_rules, id)); }

void QaRubricStore::replace(const Rubric &rubric, const RedFlagRules &rules)
{
    // Two separate writes: if the rules write throws, the rubric is already stored and both
    // signals may not have fired.
    setRubric(rubric);
    setRules(rules);
}

} // namespace qy
