#pragma once
// Scope stamping of policy cards: every card carries the workspace, team,
// manager, industry and department it was first stamped under, plus search
// tags. Routing uses the team to keep other teams' cards out of an audit; the
// tags record every scope a card has been seen in.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace qy {

class SettingsStore;

inline constexpr int kPolicyTagCap = 40;

// The scope in force. Ids are the display forms as typed; empty means "no
// value" (stamping then falls back to its defaults).
struct PolicyScope
{
    QString workspaceId;
    QString teamId;
    QString managerId;
    QString industry;   // industry preset id
    QString department; // the preset's department
};

// The scope from the stored identity and industry preset; the department is
// the preset's ("customer_support" when none).
PolicyScope policyScopeFromStore(const SettingsStore &store);

// The card's tags: its existing tags (lower-cased, trimmed, empties dropped),
// the group tags whose words occur in the card, then "team:…",
// "department:…", "industry:…" and "severity:…"; each once, at most 40.
// teamId is the card's stamped team id.
QStringList derivePolicyTags(const QJsonObject &card, const QString &teamId, const PolicyScope &scope);

// The card with its scope fields filled. Values already on the card win, so a
// card keeps the scope under which it was first stamped; tags are derived
// again; updatedAt is set to now only when the card has none.
QJsonObject stampPolicyCard(const QJsonObject &card, const PolicyScope &scope, const QString &now);

struct StampedPolicyLibrary
{
    QJsonArray library;
    // Some card's id, tags, team_id, workspace_id, manager_id, industry or
    // department differs from the card it was stamped from: only then is the
    // stamped library worth storing.
    bool changed = false;
};
StampedPolicyLibrary stampPolicyLibrary(const QJsonArray &library, const PolicyScope &scope, const QString &now);

} // namespace qy
