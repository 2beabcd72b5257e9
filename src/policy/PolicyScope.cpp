/*
 * Fills in the scope fields of policy cards and derives their search tags. policyScopeFromStore
 * reads the current identity and industry preset. stampPolicyCard keeps any scope value already on
 * a card, falls back to that scope and then to fixed defaults, and rebuilds the tags through
 * derivePolicyTags. stampPolicyLibrary stamps each card of an array and records whether any
 * watched field moved. To derive tags, the card's lower-cased text is scanned once by a shared
 * phrase scanner, which is built on first use from the seven word groups.
 */
#include "policy/PolicyScope.h"

#include "common/JsText.h"
#include "policy/PhraseScanner.h"
#include "policy/PolicyCard.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "workspace/Identity.h"
#include "workspace/IndustryPresets.h"

#include <QSet>

#include <array>

namespace qy {
namespace {

// A match of any one of the words adds every tag of the group.
struct TagGroup
{
    std::initializer_list<const char *> words;
    std::initializer_list<const char *> tags;
};

// The position of a group in this array is the group number kept in TagScanner::groupOf. The size
// 7 must match groupHit in derivePolicyTags.
const std::array<TagGroup, 7> &tagGroups()
{
    static const std::array<TagGroup, 7> groups = {{
        {{"refund", "billing", "payment", "invoice", "charge"}, {"billing", "refund", "finance"}},
        {{"verify", "identity", "authentication", "zip"}, {"identity", "verification", "compliance"}},
        {{"escalat", "supervisor", "manager approval", "transfer"}, {"escalation", "approval", "supervisor"}},
        {{"warranty", "replacement", "return", "exchange"}, {"warranty", "returns", "replacement"}},
        {{"troubleshoot", "router", "printer", "network", "device"}, {"tech-support", "troubleshooting", "technical"}},
        {{"patient", "medical", "hipaa", "eligibility", "benefits"}, {"healthcare", "privacy", "admin"}},
        {{"sales", "quote", "contract", "discount", "prospect"}, {"sales", "revenue", "crm"}},
    }};
    return groups;
}

// One scanner over every group's words; groupOf maps a phrase to its group.
struct TagScanner
{
    PhraseScanner scanner;
    std::vector<int> groupOf;
};

const TagScanner &tagScanner()
{
    // Built on first use. Phrases are appended group by group, so phrase i belongs to group
    // groupOf[i]. For example, "refund" is phrase 0 in group 0 and "verify" is phrase 5 in group
    // 1.
    static const TagScanner s = [] {
        QStringList phrases;
        std::vector<int> groupOf;
        int g = 0;
        for (const TagGroup &group : tagGroups()) {
            for (const char *w : group.words) {
                phrases.append(QString::fromLatin1(w));
                groupOf.push_back(g);
            }
            ++g;
        }
        return TagScanner{PhraseScanner(phrases), std::move(groupOf)};
    }();
    return s;
}

// The first non-empty of the card's fields, as text.
QString cardValue(const QJsonObject &card, std::initializer_list<QLatin1String> names)
{
    // Names are tried in the order given, so "team_id" wins over "teamId". An empty value counts
    // as missing.
    for (const QLatin1String &n : names) {
        const QString v = policyField(card, n);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// Used by the fallback chains in stampPolicyCard. A list with only empty values gives an empty
// string.
QString firstNonEmpty(std::initializer_list<QString> values)
{
    for (const QString &v : values)
        if (!v.isEmpty())
            return v;
    return QString();
}

} // namespace

PolicyScope policyScopeFromStore(const SettingsStore &store)
{
    PolicyScope s;
    s.workspaceId = store.readText(key::workspaceId);
    s.teamId = store.readText(key::teamId);
    s.managerId = store.readText(key::managerId);
    // The stored preset id is resolved before the lookup. An unknown preset, or a preset with no
    // department, leaves the department as "customer_support".
    s.industry = resolvePresetId(store.readText(key::industryPreset));
    const IndustryPreset *preset = findIndustryPreset(s.industry);
    s.department = preset && !preset->department.isEmpty() ? preset->department : QStringLiteral("customer_support");
    return s;
}

QStringList derivePolicyTags(const QJsonObject &card, const QString &teamId, const PolicyScope &scope)
{
    // The haystack is the card's texts joined by spaces (empty ones left out)
    // and lower-cased; the scanner reads them in place.
    const QString title = policyField(card, QLatin1String("title"));
    const QString category = policyField(card, QLatin1String("category"));
    const QString summary = policyField(card, QLatin1String("summary"));
    const QString text = policyField(card, QLatin1String("text"));
    const QString triggers = policyListField(card, QLatin1String("triggers")).join(u' ');
    const QString rules = policyListField(card, QLatin1String("rules")).join(u' ');
    // There are at most six texts, so a fixed array of views is enough. The views point into the
    // locals above, which outlive the scan.
    std::array<QStringView, 6> parts;
    size_t partCount = 0;
    for (const QString *p : {&title, &category, &summary, &text, &triggers, &rules})
        if (!p->isEmpty())
            parts[partCount++] = *p;

    QStringList tags;
    QSet<QString> seen;
    // Drops empty and repeated tags and keeps the order of first arrival: the card's own tags,
    // then group tags, then scope tags.
    const auto push = [&](const QString &tag) {
        if (tag.isEmpty() || seen.contains(tag))
            return;
        seen.insert(tag);
        tags.append(tag);
    };
    // " Billing " and "billing" both become "billing", so the pair yields one tag.
    for (const QString &t : policyListField(card, QLatin1String("tags")))
        push(jsTrim(t.toLower()));

    const TagScanner &ts = tagScanner();
    std::vector<char> found;
    // found gets one flag per phrase, indexed the same way as groupOf. The parts are scanned as if
    // joined by single spaces.
    ts.scanner.scanLowered(std::span<const QStringView>(parts.data(), partCount), u' ', found);
    // Group tags are added in group order, not in the order the words occur in the text.
    std::array<bool, 7> groupHit{};
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i])
            groupHit[size_t(ts.groupOf[i])] = true;
    for (size_t g = 0; g < groupHit.size(); ++g)
        if (groupHit[g])
            for (const char *t : tagGroups()[g].tags)
                push(QString::fromLatin1(t));

    // The team tag is pushed whatever teamId holds.
    push(QStringLiteral("team:") + teamId);
    if (!scope.department.isEmpty())
        push(QStringLiteral("department:") + scope.department.toLower());
    if (!scope.industry.isEmpty())
        push(QStringLiteral("industry:") + scope.industry.toLower());
    const QString severity = policyField(card, QLatin1String("severity"));
    if (!severity.isEmpty())
        push(QStringLiteral("severity:") + severity.toLower());
    // The cap is applied after every push, so the scope tags at the end are dropped first. A card
    // that already has 40 tags gains no group or scope tags.
    if (tags.size() > kPolicyTagCap)
        tags.resize(kPolicyTagCap);
    return tags;
}

QJsonObject stampPolicyCard(const QJsonObject &card, const PolicyScope &scope, const QString &now)
{
    // The team value alone goes through dashSlug. The other fields are stored as found.
    const QString team =
        dashSlug(firstNonEmpty({cardValue(card, {QLatin1String("team_id"), QLatin1String("teamId")}), scope.teamId,
                                QStringLiteral("default")}));
    const QString workspace =
        firstNonEmpty({cardValue(card, {QLatin1String("workspace_id"), QLatin1String("workspaceId")}),
                       scope.workspaceId, QStringLiteral("default")});
    // Manager has no fixed default, so it can stay empty.
    const QString manager =
        firstNonEmpty({cardValue(card, {QLatin1String("manager_id"), QLatin1String("managerId")}), scope.managerId});
    const QString industry = firstNonEmpty(
        {cardValue(card, {QLatin1String("industry")}), scope.industry, QStringLiteral("general_customer_service")});
    const QString department = firstNonEmpty(
        {cardValue(card, {QLatin1String("department")}), scope.department, QStringLiteral("customer_support")});

    QJsonObject out = card;
    out.insert(QStringLiteral("team_id"), team);
    out.insert(QStringLiteral("workspace_id"), workspace);
    out.insert(QStringLiteral("manager_id"), manager);
    out.insert(QStringLiteral("industry"), industry);
    out.insert(QStringLiteral("department"), department);
    QJsonArray tags;
    // Tags come from the incoming card but use the resolved team, so the "team:" tag matches the
    // stamped team_id.
    for (const QString &t : derivePolicyTags(card, team, scope))
        tags.append(t);
    out.insert(QStringLiteral("tags"), tags);
    // An existing updatedAt is kept, so stamping the same card again leaves its timestamp
    // unchanged.
    if (policyField(card, QLatin1String("updatedAt")).isEmpty())
        out.insert(QStringLiteral("updatedAt"), now);
    return out;
}

StampedPolicyLibrary stampPolicyLibrary(const QJsonArray &library, const PolicyScope &scope, const QString &now)
{
    // updatedAt is not watched, so filling it in alone does not mark the library as changed.
    static const std::array<QLatin1String, 7> watched = {
        QLatin1String("id"),      QLatin1String("tags"),     QLatin1String("team_id"),   QLatin1String("workspace_id"),
        QLatin1String("manager_id"), QLatin1String("industry"), QLatin1String("department")};
    StampedPolicyLibrary result;
    for (const QJsonValue &v : library) {
        // A non-object entry becomes an empty object and is stamped into a full card.
        const QJsonObject card = v.toObject();
        const QJsonObject stamped = stampPolicyCard(card, scope, now);
        // Once a change is found the comparison is skipped, but every remaining card is still
        // stamped and appended.
        if (!result.changed)
            for (const QLatin1String &k : watched)
                if (stamped.value(k) != card.value(k)) {
                    result.changed = true;
                    break;
                }
        result.library.append(stamped);
    }
    return result;
}

} // namespace qy
