#pragma once
// The workspace's QA rubric and red-flag rules as this device keeps them
// (`quill_manager_qa_rubric_data_v1`, `quill_manager_red_flag_rules_data_v1`),
// with the editing operations of the manager's editors. Every change is
// written back in full at once. A stored list that is missing or unreadable
// falls back to the cached managed configuration's `qa` section, then to the
// defaults.

#include "qa/QaModel.h"

#include <QObject>

namespace qy {

class SettingsStore;

// The rubric and rules a device starts from when nothing usable is stored:
// the cached managed configuration's `qa.rubric` / `qa.redFlags` when they
// are lists, else the defaults (fresh ids).
Rubric initialRubric(const SettingsStore &store, const IdMaker &newId = {});
RedFlagRules initialRedFlagRules(const SettingsStore &store, const IdMaker &newId = {});
// The stored lists (an unreadable value gives the initial one).
Rubric readRubric(const SettingsStore &store, const IdMaker &newId = {});
RedFlagRules readRedFlagRules(const SettingsStore &store, const IdMaker &newId = {});

class QaRubricStore : public QObject
{
    Q_OBJECT
public:
    // Reads both lists. store must outlive this object.
    explicit QaRubricStore(SettingsStore &store, QObject *parent = nullptr);

    void setIdMaker(IdMaker maker) { m_newId = std::move(maker); }

    const Rubric &rubric() const { return m_rubric; }
    const RedFlagRules &redFlagRules() const { return m_rules; }
    double total() const { return rubricTotal(m_rubric); }

    // The editors' operations; each stores the whole list at once and
    // returns the id of the new item where one was added. A refused write
    // throws qy::StoreError (the change stays in memory for this session).
    QString addRubricItem();
    void setRubricField(const QString &id, RubricField field, const QString &value);
    void removeRubricItem(const QString &id);
    QString addRedFlagRule();
    void setRedFlagField(const QString &id, RedFlagField field, const QString &value);
    void removeRedFlagRule(const QString &id);

    // Replaces both lists (a managed configuration or an industry preset was applied).
    void replace(const Rubric &rubric, const RedFlagRules &rules);
    // Reads both lists from the store again.
    void reload();

signals:
    void rubricChanged();
    void redFlagRulesChanged();

private:
    void setRubric(Rubric rubric);
    void setRules(RedFlagRules rules);
    QString makeId() const;

    SettingsStore &m_store;
    IdMaker m_newId;
    Rubric m_rubric;
    RedFlagRules m_rules;
};

} // namespace qy
