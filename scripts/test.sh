#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once under the C
# locale and once under a locale whose decimal mark is a comma.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
echo "== tests, C.UTF-8 =="
LC_ALL=C.UTF-8 LANG=C.UTF-8 ctest --output-on-failure --parallel 4
echo "== tests, de_DE.UTF-8 (comma decimal mark) =="
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 NIPT_EXPECT_DECIMAL_MARK=, ctest --output-on-failure --parallel 4
