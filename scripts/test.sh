#!/usr/bin/env bash
# The tests, in stages; with no stage named, every stage, as CI runs them:
#
#   build    install what is missing, build the release preset (with Python)
#   tests    every test under C.UTF-8, then under de_DE.UTF-8 (comma decimal mark)
#   make     build, unit-test and install once with Unix Makefiles, CMake's default
#   asan     the suite built and run with ASan and UBSan
#   fuzz     each fuzz target for 20 s
#   windows  the Windows programs, their zip and installer, cross-built with
#            MinGW-w64 and tested under wine (scripts/build-windows.sh)
#
#   bash scripts/test.sh              # everything
#   bash scripts/test.sh unit         # the unit tests of the release build: seconds
#   bash scripts/test.sh build tests  # some stages
#
# Build folders: $BUILD_DIR (build/), $MAKE_BUILD_DIR (build-make/),
# $ASAN_BUILD_DIR (build-asan/), $FUZZ_BUILD_DIR (build-fuzz/),
# $WINDOWS_BUILD_DIR (build-windows/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
stages=("$@")
((${#stages[@]})) || stages=(build tests make asan fuzz windows)
export QT_QPA_PLATFORM=offscreen

stage_build() {
  "$root/scripts/install-deps.sh"
  # The Python module is part of what CI tests: its absence is an error here.
  BUILD_DIR="$build" "$root/scripts/build.sh" -DNIPT_BUILD_PYTHON=ON
}

stage_unit() {
  [[ -f "$build/CTestTestfile.cmake" ]] || stage_build
  cmake --build "$build" --parallel
  (cd "$root" && ctest --preset unit --test-dir "$build")
}

stage_tests() {
  cd "$build"
  echo "== tests, C.UTF-8 =="
  LC_ALL=C.UTF-8 LANG=C.UTF-8 ctest --output-on-failure --parallel 4
  echo "== tests, de_DE.UTF-8 (comma decimal mark) =="
  LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 NIPT_EXPECT_DECIMAL_MARK=, ctest --output-on-failure --parallel 4
}

# CMake's default generator: a build, the unit tests and an install into a
# scratch folder, so that `cmake -S . -B build && cmake --build build` and
# `cmake --install` keep working for anyone who runs them.
stage_make() {
  local make_build="${MAKE_BUILD_DIR:-$root/build-make}" prefix
  echo "== Unix Makefiles build in $make_build =="
  PRESET=make BUILD_DIR="$make_build" "$root/scripts/build.sh" -DNIPT_BUILD_PYTHON=ON
  (cd "$root" && LC_ALL=C.UTF-8 LANG=C.UTF-8 ctest --preset make-unit --test-dir "$make_build")
  prefix="$(mktemp -d)"
  trap 'rm -rf "$prefix"' RETURN
  cmake --install "$make_build" --prefix "$prefix" >/dev/null
  for file in bin/nipt_batch share/man/man1/nipt_batch.1.gz; do
    [[ -f "$prefix/$file" ]] || { echo "the Unix Makefiles install has no $file"; return 1; }
  done
  echo "== Unix Makefiles: built, unit-tested and installed =="
}

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks are reported, but for those of system libraries listed in
# scripts/lsan-suppressions.txt.
stage_asan() {
  local asan_build="${ASAN_BUILD_DIR:-$root/build-asan}" start=$SECONDS
  echo "== sanitizer build (ASan + UBSan) in $asan_build =="
  PRESET=sanitizer BUILD_DIR="$asan_build" "$root/scripts/build.sh"
  cd "$asan_build"
  echo "== tests under ASan + UBSan, C.UTF-8 =="
  LC_ALL=C.UTF-8 LANG=C.UTF-8 \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure --parallel 4
  echo "sanitizer build and tests: $((SECONDS - start)) s"
}

stage_fuzz() {
  local start=$SECONDS
  echo "== fuzzing, 20 s per target =="
  bash "$root/fuzz/run.sh" 20
  echo "fuzz build and fuzzing: $((SECONDS - start)) s"
}

stage_windows() {
  local start=$SECONDS
  # nipt_batch.exe is compared byte for byte with the Linux build's
  # nipt_batch of the same sources.
  if [[ -f $build/CMakeCache.txt ]]; then
    cmake --build "$build" --target nipt_batch --parallel
  else
    stage_build
  fi
  echo "== Windows: cross-build with MinGW-w64, tests under wine =="
  # Qt for MinGW is built from source the first time (about 11 minutes on
  # two cores) and kept in a cache outside the work tree.
  BUILD_DIR="${WINDOWS_BUILD_DIR:-$root/build-windows}" NIPT_LINUX_BATCH="$build/batch/nipt_batch" \
    bash "$root/scripts/build-windows.sh"
  echo "Windows build and tests: $((SECONDS - start)) s"
}

for stage in "${stages[@]}"; do
  case "$stage" in
    build | unit | tests | make | asan | fuzz | windows) (stage_"$stage") ;;
    *) echo "scripts/test.sh: unknown stage '$stage' (build, unit, tests, make, asan, fuzz, windows)" >&2; exit 2 ;;
  esac
done
