#!/usr/bin/env bash
# nipt_batch.exe --report under wine: nipt_report.dll loaded from beside
# the program, the fonts registered from its fonts folder, a PDF that
# poppler (run natively) reads with the samples and their results, and the
# output's bytes unchanged by the report. Then what must fail, fails with
# status 2 and leaves the earlier output: no fonts folder, no DLL beside
# the program (one in the working folder is not taken).
#
#   report_under_wine.sh WINDOWS_NIPT_BATCH SOURCE_DIR SCRATCH
set -uo pipefail
windows="$1" source="$2" scratch="$3"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in pdftotext pdffonts pdftoppm; do
  command -v "$tool" >/dev/null || { echo "no $tool (Debian package poppler-utils)" >&2; exit 1; }
done
program_dir="$(dirname "$windows")"
[[ -f $program_dir/nipt_report.dll ]] || { echo "no nipt_report.dll beside $windows" >&2; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch/work/tables" "$scratch/runs"
cp "$source"/tables/data/T*risk.txt "$scratch/work/tables/"
cp -r "$source/pipeline/tests/data" "$scratch/work/data"
cd "$scratch/work" || exit 1
r="$scratch/runs"

# run NAME PROGRAM ARGS...: output and status in $r/NAME.{out,err,status}.
run() {
  local name="$1" program="$2"
  shift 2
  LC_ALL=C.UTF-8 wine "$program" "$@" </dev/null >"$r/$name.out" 2>"$r/$name.err"
  echo $? >"$r/$name.status"
}
status() { cat "$r/$1.status"; }

# The VeriSeq example's samples that compute without a fault, in its
# results file and its sample sheet: a run with status 0.
csv=data/run.csv
grep -E '^"(SampleID|S01|S02|S05|S06)"' data/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv >"$csv"
grep -E '^(sample|S01|S02|S05|S06)	' data/samples-veriseq.tsv >data/sheet.tsv
example=(--from veriseq --samples data/sheet.tsv --settings data/lab-veriseq.toml --tables tables --no-provenance)

run plain "$windows" "${example[@]}" -o plain.tsv "$csv"
[[ $(status plain) == 0 ]] || fail "without --report: status $(status plain): $(head -3 "$r/plain.err")"
run report "$windows" "${example[@]}" --report r.pdf -o r.tsv "$csv"
[[ $(status report) == 0 ]] || fail "--report: status $(status report): $(head -5 "$r/report.err")"
cmp -s r.tsv plain.tsv || fail "--report changed the output: $(diff plain.tsv r.tsv | head -5)"
cmp -s "$r/report.err" "$r/plain.err" || fail "--report changed the messages: $(diff "$r/plain.err" "$r/report.err" | head -5)"
[[ -s r.pdf ]] || fail "--report wrote no PDF"

# Each computed line is a line of the PDF's table: its sample, chromosome
# and posterior as the output gives them.
if [[ -s r.pdf ]]; then
  pdftotext -layout r.pdf "$r/r.txt" || fail "pdftotext cannot read the PDF"
  header=$(head -n1 r.tsv)
  column() { tr '\t' '\n' <<<"$header" | grep -nx "$1" | cut -d: -f1; }
  sample_col=$(column sample) chrom_col=$(column chromosome) risk_col=$(column posterior_p)
  [[ -n $sample_col && -n $chrom_col && -n $risk_col ]] || fail "the output lacks a column: $header"
  lines=0
  while IFS=$'\t' read -r -a fields; do
    sample="${fields[sample_col - 1]:-}" chrom="${fields[chrom_col - 1]:-}" risk="${fields[risk_col - 1]:-}"
    [[ -n $risk ]] || continue
    lines=$((lines + 1))
    grep -qE "^$sample +$chrom .* ${risk//./\\.}( |\$)" "$r/r.txt" ||
      fail "the PDF's table has no line '$sample $chrom ... $risk'"
  done < <(tail -n +2 r.tsv)
  ((lines == 12)) || fail "only $lines computed lines to look for in the PDF"
  fonts=$(pdffonts r.pdf)
  for font in DejaVuSans DejaVuSans-Bold DejaVuSansMono; do
    grep -qE "^([A-Z]{6}\+)?$font " <<<"$fonts" || fail "the PDF does not embed $font: $fonts"
  done
  # The first page as a picture, to be looked at.
  rm -f "$r"/page-*.png
  pdftoppm -png -r 60 -f 1 -l 1 r.pdf "$r/page" || fail "pdftoppm cannot draw the first page"
  ls "$r"/page-*.png >/dev/null 2>&1 || fail "pdftoppm drew no page"
fi

# A program folder of its own, without fonts or without the DLL.
copy_program() {
  rm -rf "$1" && mkdir -p "$1"
  cp "$windows" "$program_dir"/*.dll "$1/" && cp -r "$program_dir/platforms" "$1/"
}
copy_program "$scratch/no-fonts"
printf 'earlier bytes\r\n' >kept.tsv
run no-fonts "$scratch/no-fonts/nipt_batch.exe" "${example[@]}" --report kept.pdf -o kept.tsv "$csv"
[[ $(status no-fonts) == 2 ]] || fail "no fonts folder: status $(status no-fonts)"
grep -q "nipt_batch: the report needs the font 'DejaVu Sans': no fonts folder .*no-fonts.fonts" "$r/no-fonts.err" ||
  fail "no fonts folder: $(cat "$r/no-fonts.err")"
[[ $(cat kept.tsv) == $'earlier bytes\r' ]] || fail "no fonts folder: the earlier output was not kept"
[[ ! -e kept.pdf ]] || fail "no fonts folder: a PDF was left"

copy_program "$scratch/no-dll"
cp -r "$program_dir/fonts" "$scratch/no-dll/"
rm "$scratch/no-dll/nipt_report.dll"
cp "$program_dir/nipt_report.dll" .
run no-dll "$scratch/no-dll/nipt_batch.exe" "${example[@]}" --report kept.pdf -o kept.tsv "$csv"
[[ $(status no-dll) == 2 ]] || fail "no DLL beside the program: status $(status no-dll)"
grep -q "the report module cannot be loaded: .*no-dll.nipt_report.dll" "$r/no-dll.err" ||
  fail "no DLL beside the program: $(cat "$r/no-dll.err")"
[[ $(cat kept.tsv) == $'earlier bytes\r' ]] || fail "no DLL: the earlier output was not kept"
rm nipt_report.dll

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "nipt_batch.exe --report: a PDF with the run's samples and results, the output unchanged"
