#!/usr/bin/env bash
# Builds, starts the real program on a virtual X server from the folder that
# holds the table files, and saves a picture of its window as
# docs/screenshot.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$root/docs/screenshot.png"
caption="program to compute NIPT post test probability of trisomy"

BUILD_DIR="$build" "$root/scripts/build.sh"
mkdir -p "$root/docs"

tmp="$(mktemp -d)"
xvfb_pid="" app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A server of its own, on the first free display number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.05; done
[[ -s $tmp/display ]] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset QT_QPA_PLATFORM

(cd "$root/tables/data" && exec "$build/app/NiptRisk") &
app_pid=$!

window="$(timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n1)"
[[ -n $window ]] || { echo "the window did not appear" >&2; exit 1; }
sleep 1  # let it paint
import -window "$window" "$out"
echo "saved $out"
