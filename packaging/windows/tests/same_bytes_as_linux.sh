#!/usr/bin/env bash
# nipt_batch.exe under wine gives the Linux build's bytes: output, messages
# and exit status, on the generated hard input (CR LF lines, long digit
# strings, extreme Z scores), the --from examples and --validate, at 1 and
# 4 threads and under a German locale. Then what only the Windows build
# has to get right: backslash paths, non-ASCII file names, a second run
# over the same output, a folder given as input.
#
#   same_bytes_as_linux.sh LINUX_NIPT_BATCH WINDOWS_NIPT_BATCH SOURCE_DIR SCRATCH
#
# Run natively by ctest (python3 and the Linux program cannot run under
# wine); the wine prefix and server are the ones the build's tests use.
set -uo pipefail
linux="$1" windows="$2" source="$3" scratch="$4"
failures=0
if [[ ! -x $linux ]]; then
  echo "no Linux nipt_batch to compare with: '$linux' (configure with -DNIPT_LINUX_BATCH=...)" >&2
  exit 1
fi

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$scratch" && mkdir -p "$scratch/work/tables" "$scratch/work/data" "$scratch/runs"
cp "$source"/tables/data/T*risk.txt "$scratch/work/tables/"
cp "$source"/pipeline/tests/data/* "$scratch/work/data/"
python3 "$source/packaging/windows/tests/hard_input.py" "$scratch/work/hard.tsv" 10000 || exit 1
cd "$scratch/work" || exit 1

# The lines that name the machine, the user and the time of the run differ
# between any two runs; and the command's first word is the program's own
# path, which is the build's. Everything else is compared as it is.
comparable() {
  sed -e '/^# date: /d' -e '/^# user: /d' -e '/^# host: /d' \
      -e 's/^# command: [^ ]*/# command: nipt_batch/' "$1"
}

# run NAME PROGRAM LOCALE ARGS...: output, messages and status in
# $scratch/runs/NAME.{out,err,status}; files named out-* are the output.
# Standard input: the file $stdin_file, else none.
run() {
  local name="$1" program="$2" locale="$3"
  shift 3
  rm -f out-*
  if [[ $program == "$windows" ]]; then
    LC_ALL="$locale" LANG="$locale" wine "$program" "$@" <"${stdin_file:-/dev/null}" \
      >"../runs/$name.out" 2>"../runs/$name.err"
  else
    LC_ALL="$locale" LANG="$locale" "$program" "$@" <"${stdin_file:-/dev/null}" \
      >"../runs/$name.out" 2>"../runs/$name.err"
  fi
  echo $? >"../runs/$name.status"
  for file in out-*; do
    [[ -e $file ]] && mv "$file" "../runs/$name.$file"
  done
  return 0
}

# same CASE LOCALE ARGS...: both builds, compared byte for byte.
same() {
  local case="$1" locale="$2"
  shift 2
  run "$case.linux" "$linux" "$locale" "$@"
  run "$case.windows" "$windows" "$locale" "$@"
  local r="$scratch/runs"
  local part
  for part in out err status $(cd "$r" && ls "$case.linux".out-* 2>/dev/null | sed "s/^$case.linux.//"); do
    if [[ ! -e $r/$case.windows.$part ]]; then
      fail "$case: the Windows build wrote no $part"
    elif ! cmp -s <(comparable "$r/$case.linux.$part") <(comparable "$r/$case.windows.$part"); then
      fail "$case: $part differs: $(diff <(comparable "$r/$case.linux.$part") <(comparable "$r/$case.windows.$part") | head -5)"
    fi
  done
  echo "same: $case ($(wc -c <"$r/$case.linux.out") + $(wc -c <"$r/$case.linux.err") bytes, status $(cat "$r/$case.linux.status"))"
}

german=de_DE.UTF-8
for threads in 1 4; do
  same "tsv-$threads" C.UTF-8 --tables tables --threads "$threads" hard.tsv
  same "tsv-file-$threads" C.UTF-8 --tables tables --threads "$threads" -o out-results.tsv hard.tsv
done
same tsv-german "$german" --tables tables --threads 4 -o out-results.tsv hard.tsv
stdin_file=hard.tsv same tsv-stdin C.UTF-8 --tables tables --no-provenance -
same veriseq "$german" --from veriseq --samples data/samples-veriseq.tsv --settings data/lab-veriseq.toml \
  --tables tables -o out-veriseq.tsv data/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv
same wisecondorx C.UTF-8 --from wisecondorx --samples data/samples-wisecondorx.tsv --settings data/lab.toml \
  --tables tables -o out-wisecondorx.tsv data/S11_statistics.txt data/S12_chr_statistics.txt data/S13_statistics.txt
same fluffy C.UTF-8 --from fluffy --samples data/samples-fluffy.tsv --settings data/lab.toml \
  --tables tables -o out-fluffy.tsv data/run42.csv
same validate C.UTF-8 --validate --tables tables
same validate-german "$german" --validate --tables tables -o out-validation.tsv
same errors C.UTF-8 --tables tables no-such-file.tsv
same usage C.UTF-8 --threads 17

# --- the Windows build alone --------------------------------------------
r="$scratch/runs"
windows_run() {
  local name="$1"
  shift
  LC_ALL=C.UTF-8 wine "$windows" "$@" </dev/null >"$r/$name.out" 2>"$r/$name.err"
  echo $? >"$r/$name.status"
}

# Backslash folders: the same samples, named by their own file names.
windows_run backslash --from wisecondorx --samples 'data\samples-wisecondorx.tsv' --settings 'data\lab.toml' \
  --tables tables --no-provenance 'data\S11_statistics.txt' 'data\S12_chr_statistics.txt' 'data\S13_statistics.txt'
LC_ALL=C.UTF-8 "$linux" --from wisecondorx --samples data/samples-wisecondorx.tsv --settings data/lab.toml \
  --tables tables --no-provenance data/S11_statistics.txt data/S12_chr_statistics.txt data/S13_statistics.txt \
  >"$r/slash.out" 2>"$r/slash.err"
cmp -s "$r/backslash.out" "$r/slash.out" || fail "backslash paths: $(diff "$r/slash.out" "$r/backslash.out" | head -5)"
grep -q '^S11	' "$r/backslash.out" || fail "backslash paths: no line of sample S11"

# Non-ASCII names, as input and as -o: the same bytes as the Linux build
# (whose messages quote the name byte for byte). Then a second run over
# that output (its identity is no other file's), and an existing output
# replaced whole.
name='Ergebnisse-Größe-βeta-日本'
cp hard.tsv "$name.tsv"
same non-ascii C.UTF-8 --tables tables --no-provenance -o "out-$name.tsv" "$name.tsv"
expected="$r/non-ascii.linux.out-$name.tsv"
[[ -s $expected ]] || fail "non-ASCII names: the Linux build wrote no output"
for attempt in first second; do
  windows_run "non-ascii-$attempt" --tables tables --no-provenance -o "$name-out.tsv" "$name.tsv"
  [[ $(cat "$r/non-ascii-$attempt.status") == 1 ]] ||
    fail "non-ASCII names, $attempt run: status $(cat "$r/non-ascii-$attempt.status"): $(head -3 "$r/non-ascii-$attempt.err")"
  cmp -s "$name-out.tsv" "$expected" || fail "non-ASCII names, $attempt run: not the Linux build's output"
done
printf 'earlier bytes\r\n' >"$name-out.tsv"
windows_run non-ascii-replace --tables tables --no-provenance -o "$name-out.tsv" "$name.tsv"
cmp -s "$name-out.tsv" "$expected" || fail "an existing output was not replaced by the whole new one"
leftover=$(ls | grep -c 'incomplete' || true)
[[ $leftover == 0 ]] || fail "temporary files left behind: $(ls | grep incomplete)"

# The output over its own input is refused: the identity is the file's.
windows_run over-input --tables tables -o "$name.tsv" "$name.tsv"
grep -q "is the input" "$r/over-input.err" || fail "output over input: $(cat "$r/over-input.err")"
cmp -s "$name.tsv" hard.tsv || fail "output over input: the input was changed"

# A folder as input says it is one.
windows_run folder --tables tables data
grep -q "it is a directory" "$r/folder.err" || fail "folder as input: $(cat "$r/folder.err")"

# What this build leaves out says so, with the status of a run that cannot start.
windows_run archive --tables tables --archive runs.sqlite hard.tsv
[[ $(cat "$r/archive.status") == 2 ]] && grep -q "the run archive is not in this build" "$r/archive.err" ||
  fail "--archive: status $(cat "$r/archive.status"): $(cat "$r/archive.err")"
[[ ! -s $r/archive.out ]] || fail "--archive: a run that cannot start wrote results"

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "nipt_batch.exe gives the Linux build's bytes"
