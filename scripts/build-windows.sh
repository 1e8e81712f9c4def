#!/usr/bin/env bash
# Cross-builds the Windows programs with Debian's MinGW-w64 and packs them as
# a zip and a 64-bit NSIS installer.
#
# Qt for MinGW is built once from Debian's own qt6-base source into a cache
# outside the work tree (NIPT_WINDOWS_CACHE, default ~/.cache/nipt-windows),
# keyed by the qt6-base version, the compiler version and the configure
# options. A fresh machine simply has no cache and builds it.
#
#   scripts/build-windows.sh [--qt-only]
#
# NIPT_WINDOWS_JOBS: parallel jobs (default: the processor count).
# NIPT_WINDOWS_QT=0: no Qt, so no window and no package (the batch side only).
# NIPT_WINDOWS_TESTS=0: build only, no tests under wine.
# BUILD_DIR: the project's Windows build folder (default build-windows/).
# NIPT_LINUX_BATCH: the Linux build's nipt_batch, which nipt_batch.exe is
# compared with byte for byte (scripts/test.sh gives it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
cache="${NIPT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nipt-windows}"
jobs="${NIPT_WINDOWS_JOBS:-$(nproc)}"
toolchain="$root/packaging/windows/mingw-w64-x86_64.cmake"
qt_only=0
[[ ${1:-} == --qt-only ]] && qt_only=1

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

# --- what is missing --------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
          wine wine64 nsis zip unzip dpkg-dev perl
          cmake ninja-build qt6-base-dev qt6-base-dev-tools libgtest-dev
          fonts-dejavu-core fonts-liberation xvfb xdotool binutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

with_qt="${NIPT_WINDOWS_QT:-1}"
((qt_only)) && with_qt=1
qt_prefix=""
if [[ $with_qt == 1 ]]; then
# The host tools are Debian's own Qt; the Windows Qt must be the same version.
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"

# --- the qt6-base source, from a deb-src entry for the machine's own mirror -
src_dir="$cache/src/qt6-base-$qt_version"
if [[ ! -f $src_dir/.complete ]]; then
  if ! apt-get source --print-uris "qt6-base=$qt_version" >/dev/null 2>&1; then
    # The same URIs, suites and key as the machine's own Debian entries.
    list=/etc/apt/sources.list.d/nipt-deb-src.sources
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      awk 'BEGIN{RS=""; ORS="\n\n"} /Types:[^\n]*deb/ && !/deb-src/ {sub(/Types:[^\n]*/, "Types: deb-src"); print}' \
        /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    else
      grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
        | $sudo tee /etc/apt/sources.list.d/nipt-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
  fi
  rm -rf "$cache/src/dl" && mkdir -p "$cache/src/dl"
  (cd "$cache/src/dl" && apt-get source -qq "qt6-base=$qt_version" >/dev/null)
  unpacked="$(find "$cache/src/dl" -mindepth 1 -maxdepth 1 -type d -name 'qtbase*' -o -mindepth 1 -maxdepth 1 -type d -name 'qt6-base*' | head -n1)"
  [[ -n $unpacked ]] || { echo "apt-get source qt6-base left no source folder" >&2; exit 1; }
  rm -rf "$src_dir"
  mv "$unpacked" "$src_dir"
  rm -rf "$cache/src/dl"
  touch "$src_dir/.complete"
fi

# --- Qt for MinGW, once per key --------------------------------------------
qt_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_zstd=OFF
  # The dfsg source lacks wintab; DirectWrite 3 needs Direct2D.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_fontconfig=OFF
  # The PDF writer is in QtGui; the print module does not link without
  # DirectWrite 3.
  -DFEATURE_printsupport=OFF
)
compiler_version="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
options_hash="$( { printf '%s\n' "${qt_options[@]}"; cat "$toolchain"; \
                   x86_64-w64-mingw32-g++-posix --version; } | sha256sum | cut -c1-12)"
qt_prefix="$cache/qt-${qt_version//[^A-Za-z0-9.]/_}-gcc$compiler_version-$options_hash"
if [[ ! -f $qt_prefix/.complete ]]; then
  echo "== building Qt $qt_version for MinGW into $qt_prefix ($jobs jobs) =="
  start=$SECONDS
  # A build broken off is resumed; an install broken off is redone.
  qt_build="$qt_prefix.build"
  rm -rf "$qt_prefix"
  cmake -S "$src_dir" -B "$qt_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${qt_options[@]}" >"$qt_prefix.configure.log"
  cmake --build "$qt_build" --parallel "$jobs"
  cmake --install "$qt_build" >/dev/null
  # Only a whole install counts: a broken-off one is built again.
  touch "$qt_prefix/.complete"
  rm -rf "$qt_build" "$qt_prefix.configure.log"
  echo "Qt for MinGW: $((SECONDS - start)) s"
fi
fi
((qt_only)) && { echo "$qt_prefix"; exit 0; }

# --- the project, cross-built -----------------------------------------------
echo "== cross-building into $build =="
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${qt_prefix:+-DCMAKE_PREFIX_PATH="$qt_prefix"} \
  ${qt_prefix:+-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake} \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/packaging/windows/wine-run.sh" \
  -DNIPT_LINUX_BATCH="${NIPT_LINUX_BATCH:-}" \
  -DNIPT_HARDENING=OFF -DNIPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

# --- the zip and the 64-bit installer (they need the window) ---------------
if [[ -n $qt_prefix ]]; then
  echo "== packing =="
  (cd "$build" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
  ls -l "$build"/NiptRisk-*-win64.zip "$build"/NiptRisk-*-win64.exe
fi

# --- its tests under wine ---------------------------------------------------
# A prefix of the build's own, a persistent server and a booted prefix
# before the first test: otherwise wine's processes keep ctest's pipe open
# and the first test hangs until its time-out.
if [[ ${NIPT_WINDOWS_TESTS:-1} == 1 ]]; then
  export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # The window tests and the package's need the windows platform on a
  # display (offscreen exposes no window): an X server of their own.
  display=""
  for n in $(seq 90 130); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
  done
  [[ -n $display ]] || { echo "no display for the window tests: Xvfb did not start" >&2; exit 1; }
  export DISPLAY="$display"
  # 2: a persistent server of this prefix is running already; it serves.
  wineserver -p || [[ $? == 2 ]]
  trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
  wineboot -i >/dev/null 2>&1
  echo "== tests under wine =="
  start=$SECONDS
  (cd "$build" && LC_ALL=C.UTF-8 ctest --output-on-failure --parallel 4 --timeout 300)
  echo "tests under wine: $((SECONDS - start)) s"
fi
