#!/usr/bin/env bash
# Installs what is missing, then configures and builds Leafwright into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
