#!/usr/bin/env bash
# Start-up time (process start to the window on screen) and resident memory
# after start, on a fresh profile under a virtual display. Run after a build:
#   bash bench/startup.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${QUILLARY_BUILD_DIR:-$root/build}/bin/quillary"
runs="${1:-5}"
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
for i in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  out=$(XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" QUILLARY_STARTUP_REPORT=1 \
        xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/time -f "max_rss_kb=%M" "$bin" 2>&1 | grep -E 'window_shown_ms|rss_after_start_kb|max_rss_kb' | tr '\n' ' ')
  echo "run $i: $out"
done
