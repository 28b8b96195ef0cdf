#!/usr/bin/env bash
# The layers point one way: a file includes only from its own layer and the ones below it.
#   platform < core < app (the shell) < ui, features (screens) < host
set -euo pipefail
cd "$(dirname "$0")/../src"
rank() {
    case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    app) echo 2 ;;
    ui | features) echo 3 ;;
    host) echo 4 ;;
    *) echo 99 ;;
    esac
}
bad=0
checked=0
while IFS= read -r file; do
    own=$(rank "${file%%/*}")
    while IFS= read -r included; do
        checked=$((checked + 1))
        theirs=$(rank "${included%%/*}")
        if [ "$theirs" -gt "$own" ]; then
            echo "$file includes $included from a higher layer"
            bad=$((bad + 1))
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##')
if [ "$checked" -eq 0 ]; then
    echo "no includes found: wrong folder?"
    exit 1
fi
if [ "$bad" -ne 0 ]; then
    echo "$bad includes point upwards"
    exit 1
fi
echo "layers: $checked includes checked, none points upwards"
