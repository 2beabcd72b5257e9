# The layers of src/, bottom to top: one entry a row, the folders of a row
# separated by blanks. A source may include headers of its own folder and of
# folders on lower rows only; folders that share a row include neither each
# other. Configure refuses the rest (cmake/CheckCoreSources.cmake), so every
# dependency points down and a later subsystem extends an earlier one through
# a hook registered in app/AppServices, never by being included from below.
#
# A new file goes into the lowest folder whose row holds everything it needs;
# a new folder takes a row here before it takes files. Rows may name folders
# that do not exist yet.
set(QUILLARY_LAYERS
  "common host"        # text helpers and prompt safety; host interfaces, Async, deployment settings
  "teamconfig"         # managed configuration document rules shared with the team service
  "store"              # settings store, keys, feature flags, capped lists, boot guard
  "counters context"   # analytics counters and period keys; AppContext (the services handed down)
  "security"           # vault, key store, access control, event and diagnostic logs
  "frame gateway"      # theme, shared widgets, FrameController; provider routing and calls
  "transcript"         # paste cleanup, compression, transcript widgets
  "masking"            # local masking of personal data before every AI call
  "wrap"               # wrap prompt, answer parsing and layout, generate-wrap workflow
  "workspace"          # identity and scope, industry presets, team service requests, setup
  "policy"             # policy library, routing, conflicts, optimizer, policy panels
  "qa"                 # audit model, QA run and history, integrity, insights, QA panels
  "reporting"          # usage ledger, ROI, narratives, text and PDF reports, dashboard panels
  "screens cli"        # MainWindow and the three screens; quillary-cli
  "app teamservice")   # main, AppServices (builds the services, registers the hooks); the team service

# A folder listed here may include only the folders named (and itself),
# whatever its row: the team service never builds on the app's libraries.
set(QUILLARY_LAYER_ONLY_teamservice teamconfig common)
