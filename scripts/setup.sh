#!/usr/bin/env bash
# Installs the Debian packages Feldora needs and builds it (Release) into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ "${FELDORA_SKIP_APT:-0}" != "1" ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
        build-essential cmake pkg-config \
        libgtkmm-3.0-dev libfontconfig-dev libsqlite3-dev nlohmann-json3-dev libsoup-3.0-dev \
        libgnutls28-dev glib-networking \
        libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
        gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa gstreamer1.0-pulseaudio \
        espeak-ng \
        libgtest-dev libgmock-dev libbenchmark-dev \
        libatspi2.0-dev libx11-dev desktop-file-utils appstream dpkg-dev man-db groff-base file librsvg2-common xvfb xauth x11-utils x11-apps netpbm xdotool dbus-x11 at-spi2-core poppler-utils lintian \
        fonts-dejavu-core libqrencode-dev chromium chromium-driver python3-selenium zbar-tools openssl
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=${FELDORA_BUILD_TYPE:-Release}
cmake --build build -j"$(nproc)"
