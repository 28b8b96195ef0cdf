#!/usr/bin/env bash
# The layers point one way: a file includes only from its own layer and the ones below it.
#   platform < core < instances < ui < features < shell (the composition root) < host
# A feature folder includes no other feature folder, except for the few pairs allowed below.
# Inside the core the protocol sits below the store: core/protocol includes nothing of core/store
# (the store implements the faces the protocol declares), and core/store takes of the protocol its
# names and codecs, never the master's handler table or dispatcher.
# Both include forms are read ("…" and <…>); a file outside the known folders fails.
#
#   layers_test.sh [src folder]    checks the tree (default: the repository's src/)
#   layers_test.sh --self-check    plants one wrong include of each kind in a copy and checks that
#                                  each one fails
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Screens that open another subject's screens: the dashboard opens vehicle, channel and loop
# management and prints; the settings open vehicle management and print the crews' QR codes.
allowed_between_features="incidents>reports incidents>settings incidents>units settings>units settings>reports"

# Includes that are never made, as "files under this path>headers under this path".
never_included="core/protocol/>core/store/ core/store/>core/protocol/master_"

rank() {
    case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    instances) echo 2 ;;
    ui) echo 3 ;;
    features) echo 4 ;;
    shell) echo 5 ;;
    host) echo 6 ;;
    *) echo "" ;;
    esac
}

check() {
    local src=$1 bad=0 checked=0
    while IFS= read -r file; do
        local top=${file%%/*}
        local own
        own=$(rank "$top")
        if [ -z "$own" ]; then
            echo "$file lies outside the known layers"
            bad=$((bad + 1))
            continue
        fi
        while IFS= read -r included; do
            local first=${included%%/*} theirs
            if [ "$first" = "$included" ]; then
                continue # a file of its own folder
            fi
            theirs=$(rank "$first")
            if [ -z "$theirs" ]; then
                continue # a library's header
            fi
            checked=$((checked + 1))
            if [ "$theirs" -gt "$own" ]; then
                echo "$file includes $included from a higher layer"
                bad=$((bad + 1))
            fi
            local pair
            for pair in $never_included; do
                if [[ $file == "${pair%%>*}"* && $included == "${pair#*>}"* ]]; then
                    echo "$file includes $included, which its folder never includes"
                    bad=$((bad + 1))
                fi
            done
            if [ "$top" = features ] && [ "$first" = features ]; then
                local from to
                from=$(cut -d/ -f2 <<<"$file")
                to=$(cut -d/ -f2 <<<"$included")
                if [ "$from" != "$to" ] && ! grep -qw -- "$from>$to" <<<"$allowed_between_features"; then
                    echo "$file includes $included from another feature"
                    bad=$((bad + 1))
                fi
            fi
        done < <(sed -n -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' \
            -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$src/$file")
    done < <(cd "$src" && find . \( -name '*.h' -o -name '*.cpp' \) | sed 's#^\./##')
    if [ "$checked" -eq 0 ]; then
        echo "no includes found: wrong folder?"
        return 1
    fi
    if [ "$bad" -ne 0 ]; then
        echo "$bad wrong includes"
        return 1
    fi
    echo "layers: $checked includes checked, none points upwards, across features or from the protocol into the store"
}

if [ "${1:-}" = "--self-check" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    plant() { # name, file, line
        rm -rf "$work/src"
        cp -r "$here/../src" "$work/src"
        mkdir -p "$(dirname "$work/src/$2")"
        printf '%s\n' "$3" >>"$work/src/$2"
        if check "$work/src" >/dev/null; then
            echo "not caught: $1"
            return 1
        fi
        echo "caught: $1"
    }
    plant "an upward include" core/records/unit.h '#include "ui/app_view.h"'
    plant "an upward include in angle brackets" core/records/unit.h '#include <features/home/views/launcher_view.h>'
    plant "ui including a feature" ui/app_view.h '#include "features/home/views/launcher_view.h"'
    plant "a feature including the composition root" features/home/views/launcher_view.h '#include "shell/feldora_app.h"'
    plant "an include between features" features/units/views/alarm_loop_view.h '#include "features/settings/views/settings_view.h"'
    plant "the protocol including the store" core/protocol/messages.h '#include "core/store/incident_provider.h"'
    plant "the protocol including the store in angle brackets" core/protocol/change_set.cpp '#include <core/store/incident_commands.h>'
    plant "the store including the master's dispatcher" core/store/incident_provider.cpp '#include "core/protocol/master_protocol.h"'
    plant "a file outside the layers" misc/stray.h '#include "core/records/unit.h"'
    exit 0
fi

check "${1:-$here/../src}"
