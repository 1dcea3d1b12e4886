#!/usr/bin/env bash
# Checks that every folder of classes/ includes only folders below it and defines only the
# classes it declares, and that every idle or timeout callback that reaches its object (this)
# is guarded by LifeToken. The include order:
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

# Definitions: a folder defines only the classes it declares. A member defined in another
# folder's .cpp hides a dependency from the include check above.
declare -A owner=()
while IFS=: read -r header line; do
  name=$(sed -E 's/^(class|struct)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\2/' <<<"$line")
  folder=${header#classes/}
  owner[$name]=${folder%%/*}
done < <(grep -E '^(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]*(final|:|\{)|[[:space:]]*$)' \
           classes/*/*.h /dev/null | grep -v ';[[:space:]]*$' | sed 's/^\([^:]*\):/\1:/')
while IFS= read -r file; do
  folder=${file#classes/}
  folder=${folder%%/*}
  while IFS=: read -r line text; do
    head=${text%%(*}
    qualified=${head##*[[:space:]]}
    qualified=${qualified#[*&]}
    class=${qualified%%::*}
    [ "$class" = "$qualified" ] && continue
    [ -z "${owner[$class]+set}" ] && continue
    if [ "${owner[$class]}" != "$folder" ]; then
      echo "layer check: $file:$line defines $qualified, but $class is declared in classes/${owner[$class]}"
      broken=1
    fi
  done < <(grep -nE '^[A-Za-z_][^;]*[A-Za-z0-9_]::~?[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(|^[A-Za-z_][^;]*::operator' "$file" |
           grep -vE '^[0-9]+:(return|if|for|while|case|using|namespace|template)\b' || true)
done < <(find classes -type f -name '*.cpp' | sort)

# Lifetime: an idle or timeout callback that reaches this must be guarded by LifeToken
# (platform/LifeToken.h): a lambda that captures this (or everything), this handed over as
# the source's data, or a named callback defined so, without a guard() around it.
while IFS= read -r file; do
  while IFS= read -r report; do
    echo "layer check: $report"
    broken=1
  done < <(awk -v file="$file" '
    function captures(text) {
      return text ~ /\[[[:space:]]*[=&][[:space:]]*[],]/ || text ~ /\[this[^A-Za-z0-9_]/ ||
             text ~ /\[[^]]*[^A-Za-z0-9_*]this[^A-Za-z0-9_]/ || text ~ /[(,][[:space:]]*(const_cast<[^>]*>\()?\*?this[[:space:]]*[),]/
    }
    function check(text, at,   name, rest) {
      if (text ~ /guard\(/) return
      if (captures(text)) { printf "%s:%d: an idle or timeout callback reaches this without LifeToken::guard\n", file, at; return }
      rest = text
      sub(/.*(connect_once|connect|g_idle_add_once|g_idle_add_full|g_idle_add|g_timeout_add_once|g_timeout_add_full|g_timeout_add)[[:space:]]*\(/, "", rest)
      sub(/^[[:space:]]*/, "", rest)
      name = rest
      sub(/[^A-Za-z0-9_].*/, "", name)
      if (name in defs && defs[name] !~ /guard\(/ && captures(defs[name]))
        printf "%s:%d: the idle or timeout callback %s reaches this without LifeToken::guard\n", file, at, name
    }
    following > 0 { defs[defining] = defs[defining] " " $0; --following }
    match($0, /auto[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=/) {
      defining = substr($0, RSTART, RLENGTH); sub(/auto[[:space:]]+/, "", defining); sub(/[[:space:]]*=.*/, "", defining)
      defs[defining] = substr($0, RSTART)
      following = 2
    }
    !collecting && match($0, /(signal_idle\(\)|signal_timeout\(\)|g_idle_add|g_timeout_add)/) {
      collecting = 1; statement = ""; start = FNR; depth = 0; opened = 0; line = substr($0, RSTART)
    }
    collecting {
      if (FNR != start) line = $0
      statement = statement " " line
      for (i = 1; i <= length(line); ++i) {
        c = substr(line, i, 1)
        if (c == "(") { ++depth; opened = 1 } else if (c == ")") --depth
      }
      if ((opened && depth <= 0) || FNR - start > 12) { check(statement, start); collecting = 0 }
    }
  ' "$file")
done < <(find classes -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$broken" -ne 0 ]; then
  echo "layer check FAILED: move the code to the folder that owns its subject, or pass what it needs from above;"
  echo "guard a callback that an idle or a timeout holds with LifeToken"
  exit 1
fi
echo "layer check: every folder includes only folders below it and defines only what it declares; every idle or timeout callback that reaches an object is guarded"
