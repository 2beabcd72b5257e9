#pragma once
// The words and phrases paste cleanup looks for, as plain data: what makes a
// line a conversation line (speaker words, mail headers), what scores it as
// evidence (the 59 keywords, negations, evidence words), what marks page
// furniture (navigation words, widget words, furniture phrases, counters),
// and, for pages copied from ticketing and contact-centre tools, the marker
// phrases, ticket field labels, noise phrases, queue lines, note labels and
// the lines that may appear only once. Every entry is lower-case ASCII; the
// matchers compare without regard to case.
//
// An entry changes here and nowhere else: the matchers build their tables
// from these lists.

#include <span>
#include <string_view>

namespace qy::paste {

using Words = std::span<const std::u16string_view>;

// ---- conversation and evidence lines -------------------------------------------

// Substring keywords of the evidence score (found anywhere in the line, not
// only as whole words); those longer than 8 characters weigh 5, the others 3.
// Bit i of a keyword mask is kKeywords[i].
inline constexpr std::u16string_view kKeywords[] = {
    u"refund", u"replacement", u"warranty", u"charge", u"fee", u"payment", u"billing", u"invoice",
    u"verify", u"verification", u"identity", u"email", u"zip", u"address", u"dob", u"date of birth",
    u"escalate", u"supervisor", u"manager", u"case number", u"ticket number", u"reference number",
    u"troubleshoot", u"restart", u"reboot", u"error", u"failed", u"issue", u"problem", u"not working",
    u"resolution", u"resolved", u"unresolved", u"follow up", u"callback", u"next step", u"action item",
    u"promise", u"guarantee", u"guaranteed", u"waive", u"approved", u"denied", u"exception", u"patient",
    u"benefits", u"eligibility", u"coverage", u"medical", u"doctor", u"appointment", u"quote",
    u"contract", u"discount", u"purchase", u"buy", u"cancel", u"return", u"exchange"};
static_assert(std::size(kKeywords) == 59);

// Whole words that add 4 to the evidence score.
inline constexpr std::u16string_view kNegations[] = {u"no",     u"not",    u"never",  u"cannot",   u"can't",
                                                     u"won't",  u"unable", u"failed", u"declined", u"denied"};

// Whole words that make a line an evidence line whatever its score.
inline constexpr std::u16string_view kEvidenceWords[] = {
    u"case", u"ticket", u"audit", u"order", u"invoice", u"account", u"refund", u"replacement", u"warranty",
    u"verification", u"verified", u"escalation", u"supervisor", u"manager approval", u"error", u"failed",
    u"resolved", u"unresolved", u"follow-up", u"followup", u"follow up", u"callback", u"appointment", u"quote",
    u"contract", u"email", u"phone", u"zip", u"address"};

// Speaker words that begin a conversation line (before ":" or "-") and a
// speaker turn.
inline constexpr std::u16string_view kSpeakers[] = {
    u"agent",   u"rep",     u"representative", u"support",    u"customer", u"caller", u"client", u"member",
    u"patient", u"user",    u"supervisor",     u"manager",    u"technician", u"advisor", u"guest", u"prospect"};
static_assert(std::size(kSpeakers) == 16);

// Speaker words that add 1 to the evidence score when they begin the line.
inline constexpr std::u16string_view kScoredSpeakers[] = {u"agent",   u"rep",    u"support", u"customer",
                                                          u"caller",  u"member", u"patient", u"client",
                                                          u"user",    u"supervisor"};

// Mail header words that begin a conversation line (before ":").
inline constexpr std::u16string_view kMailHeaders[] = {u"from", u"to",   u"cc",  u"bcc",
                                                       u"subject", u"sent", u"date"};

// ---- page furniture (generic pages) -----------------------------------------------

// A line that is exactly one of these is navigation.
inline constexpr std::u16string_view kNavWords[] = {
    u"home",    u"dashboard", u"search",   u"settings", u"help",    u"notifications", u"profile", u"logout",
    u"log out", u"sign out",  u"menu",     u"close",    u"save",    u"cancel",        u"edit",    u"delete",
    u"reply",   u"forward",   u"archive",  u"assign",   u"merge",   u"submit",        u"send",    u"copy",
    u"print",   u"download",  u"upload",   u"refresh",  u"filter",  u"sort",          u"next",    u"previous",
    u"new",     u"open",      u"closed",   u"pending",  u"status",  u"priority",      u"tags",    u"apps",
    u"all",     u"none",      u"more",     u"less"};
static_assert(std::size(kNavWords) == 44);

// A line that begins with one of these as a whole word is a widget label.
inline constexpr std::u16string_view kWidgetWords[] = {
    u"button",   u"link",     u"tab",      u"menu",  u"navigation", u"breadcrumb", u"sidebar",
    u"toolbar",  u"dropdown", u"checkbox", u"radio", u"selected",   u"unselected"};

// Whole-word phrases that mark a line as page furniture.
inline constexpr std::u16string_view kFurniture[] = {
    u"knowledge base",   u"related articles", u"suggested articles", u"macros",
    u"internal note",    u"private note",     u"public reply",       u"ticket fields",
    u"customer profile", u"user profile",     u"conversation details", u"activity log",
    u"audit log",        u"side conversations", u"app marketplace",  u"powered by",
    u"privacy policy",   u"terms of service"};
static_assert(std::size(kFurniture) == 18);

// What follows an optional number on a counter line ("12 views").
inline constexpr std::u16string_view kCounterWords[] = {u"view",      u"views",    u"replies",
                                                        u"comments",  u"followers", u"watchers",
                                                        u"likes",     u"results",  u"matches"};

// Schemes and prefixes of a bare link line.
inline constexpr std::u16string_view kLinkPrefixes[] = {u"http://", u"https://", u"www."};

// ---- pages of ticketing and contact-centre tools ------------------------------------

// Any of these anywhere in the text marks a provider page.
inline constexpr std::u16string_view kMarkers[] = {
    u"service zendesk integrations", u"ticket fields",           u"zoom contact center",
    u"zoom engagement id",           u"call via zoom contact center", u"salesforce service cloud",
    u"servicenow",                   u"freshdesk",               u"intercom",
    u"conversation details",         u"ticket actions",          u"pinned applications"};
static_assert(std::size(kMarkers) == 12);

// Ticket field labels that begin a metadata line (before ":" or "#").
inline constexpr std::u16string_view kMetadataLabels[] = {
    u"ticket",       u"case",           u"incident",        u"subject",          u"number",
    u"brand",        u"priority",       u"type",            u"status",           u"assignee",
    u"queue",        u"team",           u"call date",       u"call duration",    u"call start time",
    u"zoom call date", u"zoom call duration", u"zoom engagement id", u"zoom queue name",
    u"zoom call start time", u"zoom call type", u"dnis",    u"ani",              u"agent email",
    u"recording id", u"conversation id"};
static_assert(std::size(kMetadataLabels) == 26);

// A line that is exactly one of these is provider noise: the 28 noise
// phrases, then the field labels that are not among them already.
inline constexpr std::u16string_view kProviderNoisePhrases[] = {
    u"skip to main content", u"ticket fields", u"show billing fields", u"serial number", u"followers", u"form",
    u"tags", u"conversation", u"via api", u"view ticket summary", u"rating", u"internal", u"new messages",
    u"ticket resources", u"pinned applications", u"ticket actions", u"additional ticket context",
    u"add keywords to start your search, your results will appear here", u"recording", u"audio recording",
    u"playback speed", u"1x", u"take it", u"solved", u"closed", u"open", u"pending", u"submit as solved",
    // field labels
    u"avatar", u"brand", u"language", u"intent", u"sentiment", u"type*", u"priority", u"assignee*"};

// Whole-word phrases that mark a provider line as noise.
inline constexpr std::u16string_view kProviderFurniture[] = {
    u"powered by",         u"privacy policy",   u"terms of service", u"macros",
    u"related articles",   u"suggested articles", u"customer profile", u"user profile",
    u"activity log",       u"audit log",        u"side conversations", u"app marketplace"};

// Queue lines: a prefix directly followed by a word character, or one of the
// queue words as a whole word, and then one of the fragments.
inline constexpr std::u16string_view kQueuePrefixes[] = {u"st ", u"en ", u"cx ", u"erm ", u"auc "};
inline constexpr std::u16string_view kQueueWords[] = {u"dnis", u"ani"};
inline constexpr std::u16string_view kQueueFragments[] = {u"category", u"queue",   u"plan",    u"id",
                                                          u"view",     u"account", u"merchant"};
// Queue lines are only noise below this length.
inline constexpr int kQueueLineMaxLength = 90;

// "Created by Zoom Contact Center | Call ID: ..."
inline constexpr std::u16string_view kZoomCallIdHead = u"created by zoom contact center";
inline constexpr std::u16string_view kZoomCallIdTail = u"call id:";

// Month abbreviations of a bare time stamp line ("Mar 4 10:15 am").
inline constexpr std::u16string_view kMonths[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                  u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};

// Note labels that begin a provider evidence line (before ":" or ")").
inline constexpr std::u16string_view kNoteLabels[] = {
    u"name",           u"issue",           u"verification",  u"verified",        u"what steps were taken",
    u"the final resolution", u"final resolution", u"resolution", u"result",       u"windowviewer id",
    u"splashtop used", u"caller issue",    u"callers issue", u"caller's issue",  u"caller' issue",
    u"the callers name"};

// Whole words that make a line of at least 16 characters provider evidence.
inline constexpr std::u16string_view kProviderWords[] = {
    u"customer",  u"caller",     u"cx",         u"agent",        u"transfer",      u"senior tech",
    u"tier 1",    u"troubleshoot", u"print",    u"printing",     u"label",         u"error",
    u"authorization", u"shipping", u"resolved", u"logged call",  u"did not require further",
    u"sign out",  u"sign back",  u"private window", u"password", u"carrier"};

// Integration headers that may appear once; other lines (speaker turns
// aside) may appear twice.
inline constexpr std::u16string_view kRepeatOnce[] = {u"service zendesk integrations", u"internal",
                                                      u"call via zoom contact center"};

} // namespace qy::paste
