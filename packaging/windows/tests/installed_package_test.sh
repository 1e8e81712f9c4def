#!/usr/bin/env bash
# The Windows package as a user meets it, under wine on the tests' display
# (scripts/build-windows.sh gives WINEPREFIX and DISPLAY):
#   the zip holds the programs, the DLLs beside them, the tables and fonts;
#   the installer installs silently into C:\NiptRisk;
#   its Start-menu entry starts the window in that folder, where the window
#   finds its tables: Compute on the initial texts, then a T21 lookup and
#   Compute, write their records into a results file chosen there;
#   nipt_batch.exe, when packed, runs there as the README shows it;
#   the silent uninstall removes every program file and the entry, and
#   keeps the user's results files.
#
#   installed_package_test.sh INSTALLER ZIP CASES EXAMPLE [PROGRAM...]
# CASES: validation/cases/computation.tsv; EXAMPLE: docs/examples/run42.tsv;
# PROGRAM: the .exe files the package must hold.
set -euo pipefail
installer=$1 zip=$2 cases=$3 example=$4
shift 4
programs=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }

files=("${programs[@]}" Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll
       styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
       libssp-0.dll T21risk.txt T18risk.txt T13risk.txt fonts/LiberationSans-Regular.ttf
       fonts/LiberationMono-Regular.ttf platforms/qoffscreen.dll fonts/DejaVuSans.ttf
       fonts/DejaVuSans-Bold.ttf fonts/DejaVuSansMono.ttf)
[[ " ${programs[*]} " == *" nipt_batch.exe "* ]] && files+=(nipt_report.dll)

listing="$(unzip -Z1 "$zip")"
for f in "${files[@]}"; do
  grep -qxF "$(basename "$zip" .zip)/$f" <<<"$listing" || fail "the zip has no $f"
done

drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/NiptRisk"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
rm -rf "$installed"
wine "$installer" /S '/D=C:\NiptRisk'
for f in "${files[@]}" Uninstall.exe; do
  [[ -f $installed/$f ]] || fail "the installed folder has no $f"
done
link="$(find "$menu" -name NiptRisk.lnk | head -n1)"
[[ -n $link ]] || fail "no Start-menu entry NiptRisk.lnk"
# A shortcut holds its working folder as a UTF-16 string of its own.
strings -el "$link" | grep -qxF 'C:\NiptRisk' || fail "the Start-menu entry does not start in C:\\NiptRisk"

# Waits up to $2 seconds for a window whose title contains $1; its id.
window() {
  local id
  for ((i = 0; i < $2 * 4; ++i)); do
    id="$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)"
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}
# Clicks at (x, y) in the window: the places of the controls in the form.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 1; }

wine start "$(winepath -w "$link")"
main="$(window "program to compute NIPT post test probability of trisomy" 60)" || fail "the window did not open"
sleep 2
# A table the start-up could not read is shown in a box before the window.
! window "NiptRisk" 1 >/dev/null || fail "a box opened at the start-up: the tables were not found"
click "$main" 403 44    # output to file
click "$main" 317 80    # Compute: the save dialog first
dialog="$(window "Save results as file" 20)" || fail "no save dialog"
sleep 2
# The name field; "q1" matches no file there, so no completion list opens.
xdotool mousemove --window "$dialog" 311 355 click 1
sleep 1
xdotool type --delay 150 q1
sleep 1
xdotool key Return
for ((i = 0; i < 80; ++i)); do [[ -f $installed/q1.txt ]] && break; sleep 0.25; done
[[ -f $installed/q1.txt ]] || fail "Compute wrote no results file"
click "$main" 358 176   # A priori risk for T21
click "$main" 317 80    # Compute
click "$main" 428 80    # Exit
for ((i = 0; i < 80; ++i)); do xdotool search --name "program to compute NIPT" >/dev/null 2>&1 || break; sleep 0.25; done

# The record of the initial texts, from the validation cases; then the
# lookup's, which names the table and the ages it was read at.
initial="$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
  $1 == "worked-a-initial-texts" {
    printf "%s\t%s\t%s\t%s\t%s\t%s\tTable used\t  0.0\t   0.0", $c["lower_limit"], $c["upper_limit"],
      $c["variation_coefficient"], $c["a_priori_risk_p"], $c["Observed_Z_score"], $c["Ptrisomy_p"] }' "$cases")"
[[ -n $initial ]] || fail "no case worked-a-initial-texts in $cases"
mapfile -t lines < <(tr -d '\r' <"$installed/q1.txt")
[[ ${#lines[@]} -eq 4 ]] || fail "the results file has ${#lines[@]} lines, not 4: $(cat -A "$installed/q1.txt")"
[[ ${lines[2]} == "$initial" ]] || fail "record 1 is '${lines[2]}', not '$initial'"
[[ ${lines[3]} == *$'\tT21 table\t 12.0\t  35.0' ]] || fail "record 2 is no T21 lookup: '${lines[3]}'"
[[ "$(grep -c $'\r$' "$installed/q1.txt")" -eq 4 ]] || fail "the lines do not end in CR LF"

# The README's command, in the program folder (status 1: run42 has faulty
# lines by design); every line as wide as the header.
kept=(q1.txt)
if [[ " ${programs[*]} " == *" nipt_batch.exe "* ]]; then
  cp "$example" "$installed/input.tsv"
  status=0
  (cd "$installed" && wine nipt_batch.exe --tables . -o results.tsv input.tsv >/dev/null 2>&1) || status=$?
  [[ $status == 1 ]] || fail "nipt_batch.exe in the program folder exited with $status, not 1"
  [[ -s $installed/results.tsv ]] || fail "nipt_batch.exe wrote no results.tsv"
  awk -F'\t' '/^#/ { next } !w { w = NF } NF != w { bad = 1 } END { exit bad || !w }' "$installed/results.tsv" \
    || fail "results.tsv has lines of another width than its header"
  # The same with the report: the same status and output, and a PDF.
  status=0
  (cd "$installed" && wine nipt_batch.exe --tables . --no-provenance -o plain.tsv input.tsv >/dev/null 2>&1) ||
    status=$?
  [[ $status == 1 ]] || fail "nipt_batch.exe --no-provenance exited with $status, not 1"
  status=0
  (cd "$installed" && wine nipt_batch.exe --tables . --no-provenance --report run.pdf -o reported.tsv input.tsv \
     >/dev/null 2>&1) || status=$?
  [[ $status == 1 ]] || fail "nipt_batch.exe --report in the program folder exited with $status, not 1"
  cmp -s "$installed/plain.tsv" "$installed/reported.tsv" || fail "--report changed the output"
  [[ $(head -c 5 "$installed/run.pdf" 2>/dev/null) == %PDF- ]] || fail "nipt_batch.exe --report wrote no PDF"
  kept+=(input.tsv results.tsv plain.tsv reported.tsv run.pdf)
fi

wine "$installed/Uninstall.exe" /S
# The uninstaller runs on from a copy of itself.
for ((i = 0; i < 240; ++i)); do
  [[ -f $installed/NiptRisk.exe || -f $installed/Uninstall.exe ]] || break
  sleep 0.25
done
left="$(cd "$installed" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${kept[@]}") || true)"
[[ -z $left ]] || fail "the uninstall left: $left"
for f in "${kept[@]}"; do [[ -f $installed/$f ]] || fail "the uninstall removed the user's $f"; done
[[ -z "$(find "$menu" -name NiptRisk.lnk)" ]] || fail "the Start-menu entry is still there"
rm -rf "$installed"
echo "installed, run from the Start-menu entry, uninstalled"
