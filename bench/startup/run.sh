#!/usr/bin/env bash
# Captures the main window's first screen, then measures start-up of the
# application against its two floors, inside a private session bus and a
# virtual display with a window manager, as the tests run.
# Usage: bench/startup/run.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-5}
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  export HOME=$(mktemp -d)
  screen=$HOME/first-screen
  QP_APP="$1/tamsel-quirepad" node "$2/capture_first_screen.mjs" "$screen"
  "$1/bench/startup/startup_bench" "$screen" "$3"
' bash "$build" "$here" "$runs"
