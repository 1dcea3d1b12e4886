#!/usr/bin/env bash
# Installs, builds and starts Leafwright on the default library (or $LEAFWRIGHT_HOME).
# Arguments go to the application: EPUB files to add, --tab, --open, --screenshot.
# Without a display it runs under Xvfb (useful with --screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
app="${LEAFWRIGHT_BUILD_DIR:-build}/leafwright"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 GSK_RENDERER=cairo
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
