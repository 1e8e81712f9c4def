#!/usr/bin/env bash
# Builds, draws the run report of a 384-sample plate (the benchmark's run,
# computed by the window's own Compute) and saves its summary page and its
# first sample page as docs/report-summary.png and docs/report-sample.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$build/report/bench/report_bench" "$tmp/run.pdf" >/dev/null

pages=$(pdfinfo "$tmp/run.pdf" | awk '/^Pages:/ {print $2}')
sample=""
for ((p = 2; p <= pages; p++)); do
  if pdftotext -f "$p" -l "$p" "$tmp/run.pdf" - | head -n1 | grep -q '^Sample '; then sample=$p; break; fi
done
[[ -n $sample ]] || { echo "the report has no sample page" >&2; exit 1; }

mkdir -p "$root/docs"
pdftoppm -png -r 90 -singlefile -f 1 -l 1 "$tmp/run.pdf" "$root/docs/report-summary"
pdftoppm -png -r 90 -singlefile -f "$sample" -l "$sample" "$tmp/run.pdf" "$root/docs/report-sample"
echo "docs/report-summary.png: page 1; docs/report-sample.png: page $sample of $pages"
