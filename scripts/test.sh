#!/usr/bin/env bash
# Installs, builds and runs every test headless: an Xvfb display, a private session bus,
# and temporary HOME and runtime folders so that no run leaves files behind.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

scratch=$(mktemp -d /tmp/leafwright-ci-XXXXXX)
display_pid=
# Not exec'd into the session below: this shell stays to take the display down and the scratch
# folder away, also when the run is interrupted.
cleanup() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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

# Page counts and line boxes follow the fonts that serif, sans-serif and monospace resolve to:
# the run sees only the fonts install-deps.sh installs, under fixed names, whatever else the
# machine has. The second set (common desktop fonts with other ascents and widths) is what
# the page invariant check runs over once more, so that pagination does not rest on one font.
write_fonts() {  # FILE SERIF SANS MONO FOLDER...
  local file=$1 serif=$2 sans=$3 mono=$4
  shift 4
  {
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
    for folder in "$@"; do echo "<dir>$folder</dir>"; done
    echo '<cachedir prefix="xdg">fontconfig</cachedir>'
    # A book's family that is not here falls back to sans-serif, as the system's rules do.
    echo '<match target="pattern"><test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>'
    echo '<test qual="all" name="family" compare="not_eq"><string>serif</string></test>'
    echo '<test qual="all" name="family" compare="not_eq"><string>monospace</string></test>'
    echo '<edit name="family" mode="append_last"><string>sans-serif</string></edit></match>'
    for generic in "serif:$serif" "sans-serif:$sans" "monospace:$mono"; do
      echo "<alias binding=\"same\"><family>${generic%%:*}</family><prefer><family>${generic#*:}</family>"
      echo '<family>WenQuanYi Micro Hei</family></prefer></alias>'
    done
    # The metric twins of the families books name most.
    for twin in "Times New Roman:Liberation Serif" "Times:Liberation Serif" "Arial:Liberation Sans" \
                "Helvetica:Liberation Sans" "Courier New:Liberation Mono" "Courier:Liberation Mono"; do
      echo "<alias binding=\"same\"><family>${twin%%:*}</family><accept><family>${twin#*:}</family></accept></alias>"
    done
    echo '<match target="pattern"><edit name="antialias" mode="assign"><bool>true</bool></edit>'
    echo '<edit name="hinting" mode="assign"><bool>true</bool></edit>'
    echo '<edit name="hintstyle" mode="assign"><const>hintslight</const></edit></match>'
    echo '</fontconfig>'
  } >"$file"
}
# The web engine's sandbox shows its process the user's fontconfig folders and no other part
# of /tmp: the files live there.
font_config="$HOME/.config/fontconfig"
mkdir -p "$font_config" "$XDG_CACHE_HOME/fontconfig"
fonts=/usr/share/fonts
write_fonts "$font_config/tests.conf" "DejaVu Serif" "DejaVu Sans" "DejaVu Sans Mono" \
  $fonts/truetype/dejavu $fonts/truetype/wqy $fonts/truetype/liberation2 $fonts/opentype/cantarell
write_fonts "$font_config/common.conf" "Nimbus Roman" "Noto Sans" "Noto Sans Mono" \
  $fonts/truetype/noto $fonts/opentype/urw-base35 $fonts/truetype/liberation2 $fonts/truetype/wqy
export FONTCONFIG_FILE="$font_config/tests.conf" LEAFWRIGHT_COMMON_FONTCONFIG_FILE="$font_config/common.conf"

jobs=$(nproc)
build_dir=${LEAFWRIGHT_BUILD_DIR:-build}
# The display's own log (every client it accepts or rejects, with its process id) is kept beside
# the test results, and its rejections and errors are shown when a run fails: a case that cannot
# reach the display says only that.
display_log="$build_dir/Testing/xvfb.log"
mkdir -p "$build_dir/Testing"
: >"$display_log"

# The test display, started here rather than by xvfb-run:
# - -noreset: by default the server resets when its last client leaves, and that reset drops
#   every client that has connected meanwhile without an answer. A case whose process starts
#   just as the only other one ends then fails with "cannot open display", and the display's
#   log shows nothing, as the client was never accepted (measured: 24 of 1,200 opens by four
#   processes at once failed that way, none with -noreset).
# - -displayfd: the server takes the first free display number itself, under its own lock, and
#   writes it once it accepts connections. xvfb-run -a picks the number from the lock files
#   before the server runs, so runs that start together race for it.
# - A cookie of this run's own, for whatever number the server takes, so that no client of
#   this run is let into another run's display or another run's into this one.
# - Parallel cases with their web processes can pass the default client limit, and a case that
#   cannot connect fails at once: the display takes more.
auth="$scratch/Xauthority"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(mcookie)" |
  xauth -q -f "$auth" nmerge -
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -maxclients 2048 -audit 2 -noreset -nolisten tcp -auth "$auth" \
  3>"$scratch/display" >>"$display_log" 2>&1 &
display_pid=$!
display_number=
read -r display_number <"$scratch/display" || true
if [ -z "$display_number" ]; then
  echo "the test display did not start:" >&2
  cat "$display_log" >&2
  exit 1
fi

# One unlocked keyring of its own for the whole run, started before any test: otherwise the
# bus would activate a locked one on first use and a store would wait on an unlock prompt.
# Only the tests get the display: services the bus starts must not (the accessibility bus
# would publish itself on the display's root window, and every sandboxed web process would
# then complain on stderr that it cannot reach it).
status=0
dbus-run-session -- bash -c '
  printf leafwright-tests | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || true
  DISPLAY=$2 XAUTHORITY=$3 exec ctest --test-dir "$1" --output-on-failure -j "$0" "${@:4}"
' "$jobs" "$build_dir" ":$display_number" "$auth" --resource-spec-file "$PWD/tests/resources.json" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$display_log" ]; then
  echo "--- display log ($display_log), all but accepted clients ---"
  grep -v -e " connected from " -e " disconnected\$" -e "^  Auth name:" "$display_log" | tail -n 40 || true
fi
exit "$status"
