#!/usr/bin/env bash
# The Debian package: made with cpack from the build folder, it holds the program, its modules,
# assets, menu and software-centre entries, icons, manual page, copyright and changelog; its
# dependencies name what the program links and what it starts at run time; lintian finds no error
# and no warning in it; and the program in it plays an alarm (gong and speech) from the unpacked
# tree.
# Usage: package_test.sh <build folder> <version>
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FEHLER: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack ist fehlgeschlagen"
}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=/usr/lib/$multiarch/feldora
deb="$work/out/feldora_${version}_${arch}.deb"
[ -f "$deb" ] || fail "kein Paket $deb: $(ls "$work/out")"

# What it holds.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/feldora $lib/feldora $lib/libfeldora_app.so $lib/libfeldora_soup.so $lib/libfeldora_gst.so \
    $lib/assets/tts/piper/linux/piper /usr/share/feldora/sounds/gong.wav /usr/share/feldora/images/logo.png \
    /usr/share/feldora/icons/rendered/logo.png $lib/assets/sounds $lib/assets/images $lib/assets/icons \
    /usr/share/doc/feldora/copyright /usr/share/doc/feldora/changelog.gz \
    /usr/share/applications/de.lagoria.feldora.desktop \
    /usr/share/metainfo/de.lagoria.feldora.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/de.lagoria.feldora.png \
    /usr/share/icons/hicolor/64x64/apps/de.lagoria.feldora.png \
    /usr/share/icons/hicolor/128x128/apps/de.lagoria.feldora.png \
    /usr/share/icons/hicolor/256x256/apps/de.lagoria.feldora.png \
    /usr/share/icons/hicolor/scalable/apps/de.lagoria.feldora.svg \
    /usr/share/man/man1/feldora.1.gz; do
    grep -qxF "$f" "$work/files" || fail "$f fehlt im Paket"
done
# Nothing of the build or the tests.
if grep -E 'test|bench|CMake|\.a$' "$work/files"; then
    fail "das Paket enthält Dateien, die nicht hineingehören"
fi
# The speech engine is a program; the modules are the program's own: no maintainer script runs
# ldconfig for them.
dpkg-deb -c "$deb" | grep -E " \./${lib#/}/assets/tts/piper/linux/piper$" | grep -q '^-rwxr-xr-x' ||
    fail "die Sprach-Engine ist nicht ausführbar: $(dpkg-deb -c "$deb" | grep piper)"
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm preinst prerm; do
    [ ! -e "$work/control/$script" ] || fail "das Paket hat ein $script-Skript: $(cat "$work/control/$script")"
done

# Its dependencies: the linked libraries (computed) and the run-time helpers.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libgtkmm-3.0-1v5 libsqlite3-0 libsoup-3.0-0 libgstreamer1.0-0 espeak-ng gstreamer1.0-plugins-base \
    gstreamer1.0-plugins-good; do
    grep -qE "(^|[ ,|])$d( |,|$)" <<<"$depends" || fail "Depends nennt $d nicht: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = feldora ] || fail "falscher Paketname"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "falsche Version"

# lintian: no error and no warning (the few that are explained are overridden in the package).
lintian --fail-on error,warning --tag-display-limit 0 -I --pedantic "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian meldet Fehler oder Warnungen"
}
cat "$work/lintian.log" >&2

# Unpacked, the entries pass their checks and the program runs from any folder.
dpkg-deb -x "$deb" "$work/root"
# The binaries are stripped and carry Debian's hardening (read-only relocations bound at start).
for f in "$work/root$lib/feldora" "$work/root$lib"/*.so; do
    file -L "$f" | grep -q ", stripped" || fail "nicht gestrippt: $f"
    readelf -d "$f" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "ohne -z now gebunden: $f"
    readelf -lW "$f" | grep -q GNU_RELRO || fail "ohne RELRO: $f"
done
grep -q "^License: GPL-3.0-or-later" "$work/root/usr/share/doc/feldora/copyright" ||
    fail "die copyright-Datei nennt die Lizenz nicht"
grep -q "<project_license>GPL-3.0-or-later</project_license>" \
    "$work/root/usr/share/metainfo/de.lagoria.feldora.metainfo.xml" || fail "die Metadaten nennen die Lizenz nicht"
out=$(desktop-file-validate "$work/root/usr/share/applications/de.lagoria.feldora.desktop" 2>&1) || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/de.lagoria.feldora.metainfo.xml" >"$work/as.log" 2>&1 ||
    {
        cat "$work/as.log" >&2
        fail "appstreamcli validate"
    }
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/de.lagoria.feldora.metainfo.xml" ||
    fail "die Metadaten nennen die Version $version nicht als Ausgabe"
man -l "$work/root/usr/share/man/man1/feldora.1.gz" 2>/dev/null | grep -q -- "--report-day" ||
    fail "die Handbuchseite zeigt --report-day nicht"
cd /
got=$(HOME="$work/home" "$work/root/usr/bin/feldora" --version)
[ "${got#Feldora v$version}" != "$got" ] || fail "--version sagt: $got"
"$work/root/usr/bin/feldora" --help | grep -q -- "--report-incident" || fail "--help nennt --report-incident nicht"

# One alarm from the unpacked program: the gong and the spoken announcement, no sound card.
FELDORA_AUDIO_SINK=fakesink "$build/tests/feldora_installed_program_test" "$work/root" >"$work/alarm.log" 2>&1 || {
    cat "$work/alarm.log" >&2
    fail "das ausgepackte Programm spielt keinen Alarm"
}
echo "Paket $(basename "$deb") in Ordnung: $(wc -l <"$work/files") Einträge"
