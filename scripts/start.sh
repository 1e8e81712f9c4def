#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in the folder of
# the three table files, which it reads from its current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
cd "$root/tables/data"
exec "$build/app/NiptRisk"
