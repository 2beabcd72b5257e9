/*
 * Holds every settings key as a compile-time Latin-1 constant in namespace qy::key, so every
 * reader and writer of the store names a row by the same exact text. Being inline constexpr, each
 * constant has a single definition that is shared by every translation unit including this header,
 * and it needs no run-time setup.
 */
#pragma once
// Every settings key of the product, in one table. Keys never change their
// name; a record whose shape changes takes a new key with a new suffix.

#include <QLatin1String>

namespace qy::key {

// Frame
inline constexpr QLatin1String screen("quill_screen");
// The quoted text is the stored row key; the C++ name is not. Renaming an identifier changes
// nothing on disk, but editing a string leaves the rows saved under the old text unread.
inline constexpr QLatin1String layoutMode("quill_layoutMode");
inline constexpr QLatin1String appearance("quill_appearance");
inline constexpr QLatin1String rolePin("quill_rolePin");
inline constexpr QLatin1String recoveryCode("quill_recoveryCode");
inline constexpr QLatin1String kioskMode("quill_kioskMode");
// The text is compared byte for byte against the settings table's TEXT primary key. Case,
// underscores and suffixes therefore count, so keys written in camelCase and in snake_case must
// each stay exactly as written.
inline constexpr QLatin1String accessControlTeamSyncEnabled("quill_access_control_team_sync_enabled_v1");

// Provider and wrap configuration
inline constexpr QLatin1String configSaved("quill_configSaved");
// Two constants with the same text would read and overwrite the same row, because the upsert keeps
// one row per key. Each string here is therefore distinct.
inline constexpr QLatin1String provider("quill_provider");
inline constexpr QLatin1String baseUrl("quill_baseUrl");
inline constexpr QLatin1String model("quill_model");
inline constexpr QLatin1String detail("quill_detail");
inline constexpr QLatin1String outputTemplateMode("quill_outputTemplateMode");
inline constexpr QLatin1String outputTemplateText("quill_outputTemplateText");
inline constexpr QLatin1String wrapStyleInstructions("quill_wrapStyleInstructions");
inline constexpr QLatin1String industryPreset("quill_industryPreset");
inline constexpr QLatin1String ticketId("quill_ticketId");
inline constexpr QLatin1String auditId("quill_auditId");

// Policy
inline constexpr QLatin1String policyText("quill_policyText");
inline constexpr QLatin1String policyUrl("quill_policyUrl");
// Keys ending in _v1 follow the header's rule: when a record's shape changes, it gets a new
// suffixed key and the old key is left as it is.
inline constexpr QLatin1String policyLibrary("quill_policy_library_v1");
inline constexpr QLatin1String policyRoutingEnabled("quill_policy_routing_enabled");
inline constexpr QLatin1String policyMaxInjected("quill_policy_max_injected");

// Transcript compression
inline constexpr QLatin1String compressionEnabled("quill_long_transcript_compression_enabled");
inline constexpr QLatin1String compressionThreshold("quill_long_transcript_compression_threshold");

// QA
inline constexpr QLatin1String qaRubricData("quill_manager_qa_rubric_data_v1");
inline constexpr QLatin1String redFlagRulesData("quill_manager_red_flag_rules_data_v1");
inline constexpr QLatin1String qaHistory("quill_manager_qa_history_v1");
inline constexpr QLatin1String managerLastMonthlyRefresh("quill_managerLastMonthlyRefresh");
inline constexpr QLatin1String managerLastEndOfMonthReminder("quill_managerLastEndOfMonthReminder");

// Usage and reporting
inline constexpr QLatin1String analytics("quill_analytics");
// This key's value fits the existing note on page size: it is one large value rewritten on every
// wrap, so its write time depends on the page size the store chose.
inline constexpr QLatin1String usageLedger("quill_usage_ledger_count_only_v1");
inline constexpr QLatin1String usageReportCache("quill_usage_report_cache_v1");
inline constexpr QLatin1String usageSyncStatus("quill_usage_sync_status_v1");
inline constexpr QLatin1String roiLedgerDisplayCache("quill_roi_ledger_display_cache_v1");
inline constexpr QLatin1String managerRoiConfig("quill_managerRoiConfig_v1");
inline constexpr QLatin1String managerRoiChartMode("quill_managerRoiChartMode");

// Identity and scope
inline constexpr QLatin1String deviceId("quill_deviceId");
inline constexpr QLatin1String generatedUserId("quill_generatedUserId");
inline constexpr QLatin1String workspaceId("quill_workspaceId");
inline constexpr QLatin1String userRole("quill_user_role_v1");
inline constexpr QLatin1String managerId("quill_manager_id_v1");
inline constexpr QLatin1String teamId("quill_team_id_v1");
inline constexpr QLatin1String deviceName("quill_deviceName");
inline constexpr QLatin1String seatSetupComplete("quill_seatSetupComplete");

// Managed configuration and team service
inline constexpr QLatin1String managedConfigCache("quill_managedConfigCache");
// keys() and forEach return rows in binary order of this text, so the shared prefix groups all of
// these together in listings.
inline constexpr QLatin1String configSnapshots("quill_config_snapshots_v1");
inline constexpr QLatin1String remoteEnabled("quill_remoteEnabled");
inline constexpr QLatin1String teamMembersCache("quill_team_members_cache_v1");
inline constexpr QLatin1String teamSyncStatus("quill_team_sync_status_v1");
inline constexpr QLatin1String remoteConfigAuthSession("quill_remote_config_auth_session_v1");
inline constexpr QLatin1String remoteConfigVersionSeenCache("quill_remote_config_version_seen_cache_v1");

// Key store
inline constexpr QLatin1String secureApiKeyFallback("quill_secure_api_key_durable_fallback_v1");
// This key and the one above it are separate rows. Nothing in the store links them, so any move
// between them is up to the code that calls the store.
inline constexpr QLatin1String legacyApiKey("quill_apiKey");

// Logs
inline constexpr QLatin1String eventLog("quill_event_log_v1");
inline constexpr QLatin1String diagnosticLog("quill_diagnostic_log_v1");

// Boot guard
inline constexpr QLatin1String bootInProgress("quill_boot_in_progress_v1");
inline constexpr QLatin1String bootStartTs("quill_boot_start_ts_v1");
inline constexpr QLatin1String bootRecoveryBuild("quill_boot_recovery_build_v1");
inline constexpr QLatin1String runtimeActivity("quill_runtime_activity_v1");
// probeWrites spells this exact text as a literal inside its SQL, so the two must stay equal. The
// row exists only between the probe's insert and its delete at open.
inline constexpr QLatin1String storageProbe("quill_storage_probe_v1");

// Panel open/closed flags
inline constexpr QLatin1String agentOverviewOpen("quill_agentOverviewOpen");
inline constexpr QLatin1String managerInsightsOpen("quill_managerInsightsOpen");
inline constexpr QLatin1String managerRecommendationsOpen("quill_managerRecommendationsOpen");
inline constexpr QLatin1String managerRecentOpen("quill_managerRecentOpen");
inline constexpr QLatin1String managerRubricOpen("quill_managerRubricOpen");
inline constexpr QLatin1String managerRedFlagsOpen("quill_managerRedFlagsOpen");
inline constexpr QLatin1String managerRawQaJsonOpen("quill_managerRawQaJsonOpen");
inline constexpr QLatin1String managerEnterpriseOpen("quill_managerEnterpriseOpen");
inline constexpr QLatin1String managerOptimizerOpen("quill_managerOptimizerOpen");
inline constexpr QLatin1String adminSmartPolicyRoutingOpen("quill_admin_smart_policy_routing_open");
inline constexpr QLatin1String adminPolicyConflictOpen("quill_admin_policy_conflict_open");
inline constexpr QLatin1String managerRoiOpen("quill_managerRoiOpen");
inline constexpr QLatin1String managerRoiPreviewOpen("quill_managerRoiPreviewOpen");
inline constexpr QLatin1String managerRoiMethodologyOpen("quill_managerRoiMethodologyOpen");
inline constexpr QLatin1String managerRoiTeamOpen("quill_managerRoiTeamOpen");
inline constexpr QLatin1String managerRoiAgentsOpen("quill_managerRoiAgentsOpen");
inline constexpr QLatin1String managerRoiDepartmentOpen("quill_managerRoiDepartmentOpen");
inline constexpr QLatin1String managerRoiCfoOpen("quill_managerRoiCfoOpen");
inline constexpr QLatin1String managerRoiSalesOpen("quill_managerRoiSalesOpen");
inline constexpr QLatin1String adminOutputFormattingOpen("quill_adminOutputFormattingOpen");
inline constexpr QLatin1String adminWrapWritingStyleOpen("quill_adminWrapWritingStyleOpen");
inline constexpr QLatin1String adminQaGovernanceOpen("quill_adminQaGovernanceOpen");
// This is the last key. Any key added to the table must keep the exact-text rule and must not
// repeat an existing string.
inline constexpr QLatin1String adminEventLogOpen("quill_adminEventLogOpen");

} // namespace qy::key
