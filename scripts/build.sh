#!/usr/bin/env bash
# Installs what is missing, then configures and builds Leafwright into build/ (or into
# $LEAFWRIGHT_BUILD_DIR, so that several checkouts' builds can sit side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${LEAFWRIGHT_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir"
