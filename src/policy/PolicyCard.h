#pragma once
// Policy cards: one policy article each, with a title, category, trigger words
// and rule sentences derived from its text. The derivations here are the
// shared vocabulary of the policy library, routing and the conflict detector
// (tokeniser, category, display title), so a card reads the same wherever it
// shows up: lists, notices, prompts and reports.
//
// Cards are kept as JSON objects: a card that arrived in a managed
// configuration may carry fields this device doesn't know, and those pass
// through every update unchanged.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace qy {

inline constexpr int kPolicyLibraryCap = 500;
inline constexpr int kPolicyTriggerCap = 24;
inline constexpr int kPolicyRuleCap = 8;
inline constexpr int kPolicyTitleMax = 96;
inline constexpr int kPolicySummaryFallbackChars = 900;

// How a card was made: a file imported into the library, or the Policy Pack's
// source mode when the pack was added as a card.
namespace policysource {
inline constexpr QLatin1String libraryFile("library_file");
inline constexpr QLatin1String manual("manual");
inline constexpr QLatin1String fileStack("file_stack");
inline constexpr QLatin1String urlStack("url_stack");
} // namespace policysource

namespace policystatus {
inline constexpr QLatin1String active("active");
inline constexpr QLatin1String archived("archived");
} // namespace policystatus

inline constexpr QLatin1String kPolicyArticle("Policy Article");
inline constexpr QLatin1String kCurrentPolicyPack("Current Policy Pack");
inline constexpr QLatin1String kAddPolicyTextFirst("Add policy text before creating a policy library card.");

// ---- text derivations --------------------------------------------------------

// Lower-cased tokens of a-z0-9 of at least 3 characters, stop words dropped,
// each kept at its first occurrence. limit < 0: all tokens.
QStringList policyTokens(QStringView text, int limit = -1);

// "Billing", "Identity Verification", "Escalation", "Warranty / Returns",
// "Technical Support", "Healthcare / Privacy", "Sales" or "General": the first
// group with a phrase anywhere in the lower-cased text.
QString detectPolicyCategory(QStringView text);

// Title clean-up of candidate lines, fallback names and stored titles.
QString cleanPolicyTitle(QStringView text);
// "Page 3", "- page 12 -", "Document Page 4" (any case).
bool isPageNumberLine(QStringView text);
// Title derivation: a heading-like line of the (normalised) text, else a
// short line, else the cleaned fallback name, else "Policy Article"; at most
// 96 characters.
QString derivePolicyTitle(QStringView text, QStringView fallbackName);
// The title shown for a card: its stored title cleaned, or one derived from
// its text (summary) and file name when that is empty or a page marker.
QString policyDisplayTitle(const QJsonObject &card);

// Up to `limit` rule sentences of 18 to 220 characters from the normalised
// text: requirement sentences first, then the others, each once.
QStringList extractPolicyRules(QStringView text, int limit = kPolicyRuleCap);

// ---- the card record ---------------------------------------------------------

// The field order of stored cards: the card's own fields, then the scope
// fields that stamping adds, then routing's transient fields.
const QStringList &policyCardFieldOrder();

// A new active card from raw text (normalised here), with the given id and
// time stamp for both createdAt and updatedAt. Nothing for blank text.
// fileName empty: "Policy Article".
std::optional<QJsonObject> buildPolicyCard(QStringView rawText, const QString &source, const QString &fileName,
                                           const QString &id, const QString &now);

// A field read the way loosely typed stored cards are read: strings as they
// are, numbers in their JavaScript text form, anything else empty.
QString policyField(const QJsonObject &card, QLatin1String name);
// A string list field: string (and number) members of an array; empty when
// the field is not an array.
QStringList policyListField(const QJsonObject &card, QLatin1String name);

// Anything other than "archived" is active.
bool isArchivedPolicy(const QJsonObject &card);

// ---- the library -------------------------------------------------------------

struct PolicyLibraryCounts
{
    int total = 0;
    int active = 0;
    int archived = 0;
};
PolicyLibraryCounts policyLibraryCounts(const QJsonArray &library);

// The stored library from its JSON text: an array of cards, newest first.
// Invalid JSON or a value that is not an array reads as empty; members that
// are not objects are dropped.
QJsonArray parsePolicyLibrary(QStringView jsonText);
// The stored form: the first 500 cards, fields in their order.
QString policyLibraryJson(const QJsonArray &library);
// The card first, the oldest beyond 500 dropped.
QJsonArray prependPolicyCard(const QJsonArray &library, const QJsonObject &card);

} // namespace qy
