/*
 * Holds the fixed catalogue of industry presets and turns loosely typed preset names into valid
 * preset ids. The catalogue is built once, on the first call to industryPresets(), and never
 * changes afterwards. findIndustryPreset and resolvePresetId both scan that same list, so every
 * pointer and id they hand out refers to one of its entries. resolvePresetId always returns the id
 * of an existing preset, and uses the default preset as its last resort.
 */
#include "workspace/IndustryPresets.h"

#include "common/JsText.h"
#include "wrap/WrapTemplates.h"

namespace qy {

// Returns a reference to one list that lives for the rest of the program, so callers may keep
// references or pointers into it without copying.
const QList<IndustryPreset> &industryPresets()
{
    // A function-local static built by an immediately invoked lambda: C++ runs the lambda once, on
    // first use, and concurrent first calls wait for it to finish.
    static const QList<IndustryPreset> presets = [] {
        // Short aliases for the two template modes. A preset that carries its own ticket layout is
        // marked custom, and one that uses the default layout is marked standard.
        const auto custom = templateModeCustom;
        const auto standard = templateModeDefault;
        QList<IndustryPreset> p;
        // Aggregate order is id, label, department, template mode, template text, style
        // instructions, rubric, red flags. Reordering the struct's fields would silently shift
        // these values into the wrong members. The weights 30+25+25+20 total 100, as the rubric
        // field requires. Each red flag lists phrase, severity, category and guidance, in that
        // order.
        p.append(IndustryPreset{
            QStringLiteral("general_customer_service"), QStringLiteral("General Customer Service"),
            QStringLiteral("customer_support"), standard, builtInTemplate(BuiltInTemplate::Default),
            QStringLiteral("Write in a clear customer service operations tone. Keep the wrap factual, neutral, and "
                           "ticket-ready. Capture the customer concern, what was done, and the exact next action "
                           "without adding unsupported details."),
            {{QStringLiteral("Accuracy"), 30,
              QStringLiteral("Notes accurately reflect the call and avoid invented details.")},
             {QStringLiteral("Completeness"), 25,
              QStringLiteral("Customer issue, action taken, outcome, and next steps are documented.")},
             {QStringLiteral("Policy Alignment"), 25,
              QStringLiteral("Agent wording and actions stay within company policy and escalation rules.")},
             {QStringLiteral("Clarity"), 20,
              QStringLiteral("Wrap notes are concise, readable, and ready for ticket history.")}},
            {{QStringLiteral("I promise"), QStringLiteral("medium"), QStringLiteral("risk"),
              QStringLiteral("Use factual next-step language instead of promise language.")},
             {QStringLiteral("guaranteed"), QStringLiteral("high"), QStringLiteral("compliance"),
              QStringLiteral("Avoid guarantees unless policy explicitly allows them.")},
             {QStringLiteral("customer was angry"), QStringLiteral("low"), QStringLiteral("tone"),
              QStringLiteral("Use objective behavior or impact descriptions instead of emotional labeling.")}}});
        // Custom mode with its own built-in ticket template. Rubric weights 30+30+25+15 = 100.
        p.append(IndustryPreset{
            QStringLiteral("tech_support"), QStringLiteral("Tech Support"), QStringLiteral("customer_support"),
            custom, builtInTemplate(BuiltInTemplate::ServiceNow),
            QStringLiteral("Write in a technical support style. Preserve troubleshooting sequence, devices/systems "
                           "mentioned, reproduction attempts, error messages, root-cause clues, and exact follow-up "
                           "steps. Do not mark the issue resolved unless the transcript clearly supports it."),
            {{QStringLiteral("Technical Accuracy"), 30,
              QStringLiteral("Troubleshooting notes match the transcript and preserve technical details accurately.")},
             {QStringLiteral("Troubleshooting Completeness"), 30,
              QStringLiteral("Steps attempted, results, reproduction status, and next actions are captured.")},
             {QStringLiteral("Resolution Integrity"), 25,
              QStringLiteral("Resolution status is not overstated and escalation evidence is documented when needed.")},
             {QStringLiteral("Ticket Clarity"), 15,
              QStringLiteral("The note is easy for another technician or supervisor to continue from.")}},
            {{QStringLiteral("fixed permanently"), QStringLiteral("high"), QStringLiteral("resolution"),
              QStringLiteral("Avoid permanent-fix claims unless verified by policy and evidence.")},
             {QStringLiteral("known issue"), QStringLiteral("medium"), QStringLiteral("technical"),
              QStringLiteral("Only label an issue as known if the transcript or policy confirms it.")},
             {QStringLiteral("escalated"), QStringLiteral("medium"), QStringLiteral("evidence"),
              QStringLiteral("Include case ID, queue, supervisor, or clear escalation confirmation when escalation "
                             "is claimed.")}}});
        // Custom mode with its own built-in template. Rubric weights 30+30+25+15 = 100. Its
        // red-flag categories are specific to finance rather than shared with the other presets.
        p.append(IndustryPreset{
            QStringLiteral("finance_support"), QStringLiteral("Finance Support"), QStringLiteral("finance"), custom,
            builtInTemplate(BuiltInTemplate::Zendesk),
            QStringLiteral("Write in a finance-support style. Keep language factual, audit-safe, and policy-bound. "
                           "Avoid refund guarantees, fee-waiver promises, legal certainty, account-status "
                           "assumptions, or outcome claims not supported by the transcript."),
            {{QStringLiteral("Financial Accuracy"), 30,
              QStringLiteral("Money, account, fee, refund, and transaction statements are factual and supported.")},
             {QStringLiteral("Policy Compliance"), 30,
              QStringLiteral("Agent actions follow refund, verification, disclosure, and escalation policies.")},
             {QStringLiteral("Audit Trail"), 25,
              QStringLiteral("Required verification, decisions, and next steps are clearly documented.")},
             {QStringLiteral("Professional Clarity"), 15,
              QStringLiteral("The note is concise, neutral, and ready for supervisor or audit review.")}},
            {{QStringLiteral("guaranteed refund"), QStringLiteral("high"), QStringLiteral("finance_compliance"),
              QStringLiteral("Do not guarantee refunds unless the policy explicitly allows it.")},
             {QStringLiteral("fee will be waived"), QStringLiteral("high"), QStringLiteral("finance_compliance"),
              QStringLiteral("Only state fee waivers when approved and documented.")},
             {QStringLiteral("legal"), QStringLiteral("medium"), QStringLiteral("legal_risk"),
              QStringLiteral("Avoid legal interpretations or certainty in support notes.")}}});
        // Standard mode, reusing the same default template as the general preset. Rubric weights
        // 30+30+20+20 = 100.
        p.append(IndustryPreset{
            QStringLiteral("healthcare_admin"), QStringLiteral("Healthcare Admin"), QStringLiteral("healthcare"),
            standard, builtInTemplate(BuiltInTemplate::Default),
            QStringLiteral("Write in a healthcare administration style. Keep notes administrative, factual, and "
                           "privacy-aware. Avoid clinical advice, diagnosis-like language, treatment certainty, "
                           "billing guarantees, or unsupported eligibility conclusions."),
            {{QStringLiteral("Administrative Accuracy"), 30,
              QStringLiteral("Scheduling, benefit, eligibility, or admin details match the transcript.")},
             {QStringLiteral("Privacy + Compliance"), 30,
              QStringLiteral("Language avoids unnecessary sensitive details and stays within admin policy "
                             "boundaries.")},
             {QStringLiteral("Escalation Safety"), 20,
              QStringLiteral("Clinical, billing, or eligibility uncertainty is escalated or documented "
                             "appropriately.")},
             {QStringLiteral("Documentation Clarity"), 20,
              QStringLiteral("Notes are clear, neutral, and safe for follow-up handling.")}},
            {{QStringLiteral("you are diagnosed"), QStringLiteral("high"), QStringLiteral("clinical_risk"),
              QStringLiteral("Do not include diagnosis-like statements in admin wrap notes.")},
             {QStringLiteral("covered for sure"), QStringLiteral("high"), QStringLiteral("benefits_risk"),
              QStringLiteral("Avoid coverage guarantees unless verified by approved systems and policy.")},
             {QStringLiteral("doctor said"), QStringLiteral("medium"), QStringLiteral("clinical_reference"),
              QStringLiteral("Keep clinical references factual and avoid interpretation.")}}});
        // Custom mode with the sales template. Rubric weights 30+25+25+20 = 100. This is the last
        // entry, so it ends the menu order the header lists.
        p.append(IndustryPreset{
            QStringLiteral("sales"), QStringLiteral("Sales"), QStringLiteral("sales"), custom,
            builtInTemplate(BuiltInTemplate::Sales),
            QStringLiteral("Write in a sales operations style. Capture buyer needs, objections, buying signals, "
                           "commitments, follow-up timing, and next steps. Avoid exaggerating interest, revenue "
                           "certainty, or promises not supported by the transcript."),
            {{QStringLiteral("Customer Need Accuracy"), 30,
              QStringLiteral("The wrap captures the actual need, objection, or buying signal from the "
                             "conversation.")},
             {QStringLiteral("Follow-Up Quality"), 25,
              QStringLiteral("Next steps, owner, timing, and requested materials are documented clearly.")},
             {QStringLiteral("Deal Integrity"), 25,
              QStringLiteral("Interest, commitment, pricing, and close likelihood are not overstated.")},
             {QStringLiteral("CRM Readiness"), 20,
              QStringLiteral("The note is concise and useful for pipeline or account follow-up.")}},
            {{QStringLiteral("deal is guaranteed"), QStringLiteral("high"), QStringLiteral("sales_integrity"),
              QStringLiteral("Avoid guaranteed-close language unless a signed commitment exists.")},
             {QStringLiteral("they will buy"), QStringLiteral("medium"), QStringLiteral("forecast_risk"),
              QStringLiteral("Use evidence-based language such as interested, requested follow-up, or evaluating.")},
             {QStringLiteral("discount promised"), QStringLiteral("high"), QStringLiteral("pricing_risk"),
              QStringLiteral("Only document discounts that are approved and clearly stated.")}}});
        return p;
    }();
    return presets;
}

// A linear, case-sensitive scan over the list. The returned pointer stays valid for the program's
// lifetime because the list is a never-modified static. An id that differs only in case or spacing
// gets nullptr here; resolvePresetId handles such values.
const IndustryPreset *findIndustryPreset(QStringView id)
{
    for (const IndustryPreset &p : industryPresets())
        if (p.id == id)
            return &p;
    return nullptr;
}

// Tries four steps in order: the trimmed value as an exact id, its slug, a case-insensitive label
// match, then the fallback. Only the first step to succeed counts.
QString resolvePresetId(QStringView value, QStringView fallback)
{
    // The trimmed value is tested first, so a correct id such as " sales " returns at once without
    // being slugged.
    const QString trimmed = jsTrim(value);
    if (findIndustryPreset(trimmed))
        return trimmed;
    // Slug form: lower-case, every run of characters other than a-z and 0-9
    // becomes one underscore, no underscores at the ends.
    const QString lower = trimmed.toLower();
    QString slug;
    slug.reserve(lower.size());
    // Set by any non-alphanumeric character, but written out only before the next letter or digit,
    // and only once the slug is non-empty. This drops leading and trailing separators and
    // collapses each run to one underscore. For example, "  Tech - Support! " becomes
    // "tech_support".
    bool pendingUnderscore = false;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            if (pendingUnderscore && !slug.isEmpty())
                slug.append(QLatin1Char('_'));
            pendingUnderscore = false;
            slug.append(c);
        } else {
            pendingUnderscore = true;
        }
    }
    // The slug covers ids typed with blanks, hyphens or capitals, for example "Finance-Support".
    if (findIndustryPreset(slug))
        return slug;
    // Compares against the trimmed lower-case text, not the slug, so the label must match apart
    // from letter case.
    for (const IndustryPreset &p : industryPresets())
        if (p.label.toLower() == lower)
            return p.id;
    // The fallback is tested as an exact id with no trimming or slugging. A fallback that is not
    // itself a valid id is ignored.
    if (findIndustryPreset(fallback))
        return fallback.toString();
    // Reached only when neither the value nor the fallback names a preset, so the result is always
    // a valid id.
    return defaultPresetId;
}

} // namespace qy
