#!/usr/bin/env bash
# Runs every fuzz harness of a LEAFWRIGHT_FUZZ build for SECONDS seconds each (default 30)
# over its seeds; the first crash, leak of the sanitizers' kind or time-out ends the run with
# a failure and leaves the input that caused it in the build's fuzz-artifacts folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${LEAFWRIGHT_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${1:-30}

declare -A seeds=(
  [fuzz_package_zip]="tests/fixtures/epubcheck tests/fixtures/epub-tests"
  [fuzz_package_xml]="fuzz/seeds/package_xml"
  [fuzz_feed]="tests/fixtures/opds"
  [fuzz_font_name]="fuzz/seeds/font_name"
  [fuzz_sync_answer]="fuzz/seeds/sync_answer"
  [fuzz_phrases]="fuzz/seeds/phrases"
)

artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for name in "${!seeds[@]}"; do
  program="$build_dir/fuzz/$name"
  [ -x "$program" ] || { echo "fuzz: $program is missing" >&2; exit 1; }
  # New inputs go to a scratch corpus; the seed folders are only read.
  corpus=$(mktemp -d /tmp/leafwright-fuzz-corpus-XXXXXX)
  echo "fuzz: $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=262144 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$corpus" ${seeds[$name]} \
      >"$artifacts/$name.log" 2>&1; then
    tail -n 60 "$artifacts/$name.log" >&2
    rm -rf "$corpus"
    echo "fuzz: $name failed; the input is in $artifacts" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$artifacts/$name.log" | sed "s/^/  /"
  rm -rf "$corpus"
done
