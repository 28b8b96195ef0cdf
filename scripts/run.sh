#!/usr/bin/env bash
# Set up, build and start Feldora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec ./build/feldora "$@"
