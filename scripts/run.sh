#!/usr/bin/env bash
# Installs, builds and runs Leafwright on the default library (or $LEAFWRIGHT_HOME).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/leafwright ]; then
  exec build/leafwright "$@"
fi
exec build/leafwright-tool list "$@"
