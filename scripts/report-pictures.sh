#!/usr/bin/env bash
# Builds, runs nipt_batch --from veriseq on a made-up plate of 384 samples
# (the pipeline benchmark's files, with a review threshold of 1 %) and saves
# the report's summary page and its first sample page as
# docs/report-summary.png and docs/report-sample.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -c "
import sys; sys.path.insert(0, '$root/batch/bench')
import pipeline_bench
pipeline_bench.make_run('$tmp', 384)
"
printf '\n[report]\nhigh_risk_percent = 1\n' >> "$tmp/lab.toml"
cp "$root"/tables/data/T*risk.txt "$tmp/"
status=0
(cd "$tmp" && SOURCE_DATE_EPOCH=1798520400 PATH="$build/batch:$PATH" \
  nipt_batch --from veriseq --samples samples.tsv --settings lab.toml -o run42-risks.tsv \
  --report run42.pdf 261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv) || status=$?
((status <= 1)) || { echo "nipt_batch failed ($status)" >&2; exit 1; }

pdf="$tmp/run42.pdf"
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
sample=""
for ((p = 2; p <= pages; p++)); do
  if pdftotext -f "$p" -l "$p" "$pdf" - | head -n1 | grep -q '^Sample '; then sample=$p; break; fi
done
[[ -n $sample ]] || { echo "the report has no sample page" >&2; exit 1; }

mkdir -p "$root/docs"
pdftoppm -png -r 90 -singlefile -f 1 -l 1 "$pdf" "$root/docs/report-summary"
pdftoppm -png -r 90 -singlefile -f "$sample" -l "$sample" "$pdf" "$root/docs/report-sample"
echo "docs/report-summary.png: page 1; docs/report-sample.png: page $sample of $pages"
