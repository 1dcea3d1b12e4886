#!/usr/bin/env bash
# Installs, builds and runs Leafwright's main job on the default library (or $LEAFWRIGHT_HOME):
# for now the library listing of leafwright-tool; the application window comes with the shell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec "${LEAFWRIGHT_BUILD_DIR:-build}/leafwright-tool" list "$@"
