#!/usr/bin/env bash
# Checks that every folder of classes/ includes only folders below it:
#   platform < storage < ingest, prefs < catalog < sync < reader < app
# Within the middle level the order follows the data: a download runs the EPUB import,
# and the synchronisation answers the catalog's login; ingest and prefs do not include
# each other. Prints each include that breaks the order and exits 1; prints one line and
# exits 0 when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=([platform]=0 [storage]=1 [ingest]=2 [prefs]=2 [catalog]=3 [sync]=4 [reader]=5 [app]=6)

allowed() {
  local below=() folder
  for folder in platform storage ingest prefs catalog sync reader app; do
    [ "${level[$folder]}" -lt "${level[$1]}" ] && below+=("$folder")
  done
  echo "${below[*]:-nothing else}"
}

broken=0
while IFS= read -r file; do
  folder=${file#classes/}
  folder=${folder%%/*}
  if [ -z "${level[$folder]+set}" ]; then
    echo "layer check: classes/$folder is not in the layer order (scripts/check-layers.sh)"
    broken=1
    continue
  fi
  while IFS=: read -r line included; do
    target=${included%%/*}
    [ "$target" = "$folder" ] && continue
    [ -z "${level[$target]+set}" ] && continue
    if [ "${level[$target]}" -ge "${level[$folder]}" ]; then
      echo "layer check: $file:$line includes \"$included\", but $folder may include only: $(allowed "$folder")"
      broken=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find classes -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)

if [ "$broken" -ne 0 ]; then
  echo "layer check FAILED: move the code to the folder that owns its subject, or pass what it needs from above"
  exit 1
fi
echo "layer check: every folder includes only folders below it"
