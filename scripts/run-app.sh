#!/usr/bin/env bash
# Builds Quillary and launches the desktop window. Without a display it
# starts a virtual one so the command still works on a headless machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" --target quillary quillary-cli
build="${QUILLARY_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bin/quillary" "$@"
fi
exec "$build/bin/quillary" "$@"
