#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/
# (or $FUZZ_BUILD_DIR) and runs each for SECONDS from the committed seeds in
# fuzz/corpus/<target>/. Inputs found on the way are kept in
# build-fuzz/fuzz-work/<target>/ for the next run; the committed seeds are
# never changed. Prints the executions and findings of every target, and
# exits with 1 when any target found an input that breaks a property.
#
#   bash fuzz/run.sh 20          # 20 seconds each
set -euo pipefail
seconds="${1:?usage: fuzz/run.sh SECONDS}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

# target and its longest input: field texts are cut at 255, a table file
# is a few kilobytes, a value is ten bytes and two of arguments; a
# pipeline's file or a sample sheet a few kilobytes, a settings file past
# 200 KB (a table header of 100,000 parts); a
# batch input holds a line past the 64 KiB limit. A third field limits any
# single allocation (MB) where bounded memory is a property.
targets=(
  "clean_parse_real 300"
  "parse_integer 300"
  "table_loader 4096"
  "format_display_real 12"
  "format_file_real 12"
  "file_real_shortcut 13"
  "veriseq_reader 8192"
  "wisecondorx_reader 4096"
  "fluffy_reader 8192"
  "sample_sheet 4096"
  "settings 204800"
  "delivery 2048"
  "batch_lines 140000 16"
)

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --parallel 6 -- $(for t in "${targets[@]}"; do echo "fuzz/fuzz_${t%% *}"; done) >/dev/null

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
summary=()
failed=0
for entry in "${targets[@]}"; do
  read -r name max_len malloc_mb <<<"$entry"
  work="$build/fuzz-work/$name"
  findings="$build/fuzz-findings/$name"
  log="$build/fuzz-logs/$name.log"
  # libFuzzer ends the process at its time limit, so a target's scratch
  # folder is never removed: it goes here, emptied at each run, not to /tmp.
  scratch="$build/fuzz-tmp/$name"
  rm -rf "$scratch"
  mkdir -p "$work" "$findings" "$(dirname "$log")" "$scratch"
  echo "== fuzzing $name for $seconds s"
  status=0
  TMPDIR="$scratch" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 ${malloc_mb:+-malloc_limit_mb=$malloc_mb} -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$({ grep -o 'corp: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)
  if ((status == 0)); then
    found="none"
  else
    failed=1
    what=$(grep -m1 -E 'property broken|ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error' "$log" || echo "exit status $status")
    artifact=$({ grep -o "Test unit written to .*" "$log" || true; } | tail -1 | sed 's/Test unit written to //')
    found="FOUND: $what; input: ${artifact:-none saved}; log: $log"
    tail -40 "$log"
  fi
  summary+=("$(printf '%-20s %12s %8s %7s  %s' "$name" "${executions:-?}" "${rate:-?}" "${corpus:-?}" "$found")")
done

echo
printf '%-20s %12s %8s %7s  %s\n' target executions exec/s corpus findings
printf '%s\n' "${summary[@]}"
exit "$failed"
