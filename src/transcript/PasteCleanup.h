#pragma once
// Paste cleanup: agents and managers often paste a whole copied ticket page
// (navigation, sidebars, ticket fields, integration panels, recording players,
// repeated blocks) instead of the bare conversation. These functions recognise
// such pastes, keep the conversation and evidence lines in input order, drop
// page furniture and repeats, bound oversized input, and say what they did.
// They only ever delete lines (and, for oversized text, a middle span); they
// never rewrite anything.
//
// Everything here is a pure function of its arguments. "Characters" are
// UTF-16 code units, word boundaries are ASCII, comparisons ignore case.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace qy {

namespace pastelimit {
inline constexpr int oversizedPaste = 180000;     // input above this is always bounded
inline constexpr int promptBound = 26000;         // limit handed to the prompt safety truncation
inline constexpr int providerMaxLines = 850;      // retained lines on the provider path
inline constexpr int providerMinLines = 60;       // non-empty lines for the provider path without a marker
inline constexpr int genericMinLines = 24;        // non-empty lines needed for a noise verdict
} // namespace pastelimit

namespace pastereason {
inline constexpr char16_t emptyInput[] = u"Empty input";
inline constexpr char16_t notNoisy[] = u"No full-page UI clutter detected";
inline constexpr char16_t fallback[] = u"Cleanup fallback preserved raw paste because retained evidence was too small";
inline constexpr char16_t genericCleaned[] = u"Full-page paste UI clutter was conservatively removed before AI processing";
inline constexpr char16_t providerCleaned[] = u"Provider full-page paste cleanup removed ticket UI, repeated integration "
                                              u"blocks, and playback/sidebar noise before AI processing";
inline constexpr char16_t oversized[] = u"Oversized paste was bounded before AI processing to prevent desktop freeze";
} // namespace pastereason

// The noise profile of a text's non-empty lines.
struct NoiseProfile
{
    bool noisy = false;
    int total = 0;
    int uiCount = 0;
    int conversationCount = 0;
    int evidenceCount = 0;
    int duplicateCount = 0;
};

// One record per call of preparePaste. Optional members are present only on
// the paths that produce them: the profile fields on the generic path, the
// provider fields on the provider path (where conversationCount and
// evidenceCount count speaker turns and evidence lines among the kept lines).
struct PasteCleanupResult
{
    bool used = false;
    QString reason;
    QString originalText; // the input without NUL characters and carriage returns
    QString text;         // the text to use from now on
    int originalLineCount = 0;
    int cleanedLineCount = 0;
    int removedLineCount = 0;

    std::optional<bool> noisy;
    std::optional<int> total;
    std::optional<int> uiCount;
    std::optional<int> conversationCount;
    std::optional<int> evidenceCount;
    std::optional<int> duplicateCount;

    bool providerCleanupUsed = false;  // present (and true) only on the provider path
    std::optional<bool> providerLike;  // provider path: a marker phrase was found
    bool bounded = false;              // present (and true) only when bounding applied
};

// ---- lines -----------------------------------------------------------------

// The tests of one line (conversation, evidence, clutter, speaker turn, ...)
// are in PasteLineFacts.h.

// Deletes NUL and CR, turns each run of tabs/form feeds/vertical tabs into one
// space, each run of two or more whitespace characters into one space, trims.
QString normalizeLine(QStringView text);

// Over the non-empty lines among `lines` (each is normalised first).
NoiseProfile noiseProfile(const QStringList &lines);

PasteCleanupResult cleanGenericPage(const QString &text);

// ---- provider pages -----------------------------------------------------------

bool isProviderPage(QStringView text);
// Drops empty lines and later copies beyond the allowed repeats (speaker turns
// and a few integration headers once, everything else twice); stops at 850.
QStringList limitRepeats(const QStringList &lines);
// Nothing when the provider path does not apply or keeps too little.
std::optional<PasteCleanupResult> cleanProviderPage(const QString &text);

// ---- entry points ---------------------------------------------------------------

// The entry point for both transcript fields; deterministic, never fails.
PasteCleanupResult preparePaste(const QString &text);

// One-line note for the field; empty when nothing was done.
QString pasteCleanupNote(const PasteCleanupResult &result);

// Badge text for the field's badge row ("Paste Cleanup • 12 / 40 lines"),
// shown in the success tone; empty when the badge is not shown.
QString pasteCleanupBadge(const PasteCleanupResult &result);

// What a transcript field does with a paste, decided from the clipboard text.
struct PastePlan
{
    enum class Action {
        DefaultPaste,          // empty clipboard: let the default paste run, leave the note alone
        DefaultPasteClearNote, // nothing to clean: clear the note, let the default paste run
        ReplaceField,          // cancel the default paste, replace the whole field with `text`
    };
    Action action = Action::DefaultPaste;
    QString text; // ReplaceField: the new field text
    QString note; // ReplaceField: the field's new note
};
PastePlan planTranscriptPaste(const QString &clipboardText);

// The record with the field names above; optional fields only when present.
QJsonObject pasteCleanupJson(const PasteCleanupResult &result);

} // namespace qy
