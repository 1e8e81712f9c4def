#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once under the C
# locale and once under a locale whose decimal mark is a comma; then once
# more built with ASan and UBSan, and fuzzes each fuzz target for 20 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
# The Python module is part of what CI tests: its absence is an error here.
BUILD_DIR="$build" "$root/scripts/build.sh" -DNIPT_BUILD_PYTHON=ON
export QT_QPA_PLATFORM=offscreen
cd "$build"
echo "== tests, C.UTF-8 =="
LC_ALL=C.UTF-8 LANG=C.UTF-8 ctest --output-on-failure --parallel 4
echo "== tests, de_DE.UTF-8 (comma decimal mark) =="
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 NIPT_EXPECT_DECIMAL_MARK=, ctest --output-on-failure --parallel 4

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks are reported, but for those of system libraries listed in
# scripts/lsan-suppressions.txt.
asan_build="${ASAN_BUILD_DIR:-$root/build-asan}"
start=$SECONDS
echo "== sanitizer build (ASan + UBSan) in $asan_build =="
BUILD_DIR="$asan_build" "$root/scripts/build.sh" -DNIPT_SANITIZE=ON
cd "$asan_build"
echo "== tests under ASan + UBSan, C.UTF-8 =="
LC_ALL=C.UTF-8 LANG=C.UTF-8 \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
  LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure --parallel 4

asan_seconds=$((SECONDS - start))

echo "== fuzzing, 20 s per target =="
start=$SECONDS
bash "$root/fuzz/run.sh" 20
echo "sanitizer build and tests: ${asan_seconds} s; fuzz build and fuzzing: $((SECONDS - start)) s"
