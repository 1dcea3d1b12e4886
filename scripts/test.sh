#!/usr/bin/env bash
# Installs, builds and runs every test headless: an Xvfb display, a private session bus,
# and temporary HOME and runtime folders so that no run leaves files behind.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

scratch=$(mktemp -d /tmp/leafwright-ci-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CACHE_HOME="$scratch/home/.cache" XDG_DATA_HOME="$scratch/home/.local/share"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1
export LIBGL_ALWAYS_SOFTWARE=1
# bubblewrap cannot create namespaces inside every sandbox; the tests only load local files.
if ! bwrap --ro-bind / / true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

jobs=$(nproc)
build_dir=${LEAFWRIGHT_BUILD_DIR:-build}
# The display's own log (every client it accepts or rejects, with its process id) is kept beside
# the test results, and its rejections and errors are shown when a run fails: a case that cannot
# reach the display says only that.
display_log="$build_dir/Testing/xvfb.log"
mkdir -p "$build_dir/Testing"
: >"$display_log"
# Parallel cases with their web processes can pass the default client limit of the display, and a
# case that cannot connect fails at once: the display takes more.
# One unlocked keyring of its own for the whole run, started before any test: otherwise the
# bus would activate a locked one on first use and a store would wait on an unlock prompt.
exec dbus-run-session -- bash -c '
  printf leafwright-tests | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || true
  status=0
  xvfb-run -a -e "$1" -s "-screen 0 1280x1024x24 -maxclients 2048 -audit 2" ctest --test-dir "$2" --output-on-failure -j "$0" "${@:3}" || status=$?
  if [ "$status" -ne 0 ] && [ -s "$1" ]; then
    echo "--- display log ($1), all but accepted clients ---"
    grep -v -e " connected from " -e " disconnected\$" -e "^  Auth name:" "$1" | tail -n 40 || true
  fi
  exit "$status"
' "$jobs" "$display_log" "$build_dir" "$@"
