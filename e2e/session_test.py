#!/usr/bin/env python3
"""A whole session with the window program, as a person has it.

The program runs on an X server of its own, in a folder that holds copies of
the shipped tables, and is worked only with mouse and keyboard. Afterwards
the results file is compared byte for byte with records computed here
independently (expected.py) or taken from the published worked examples.

  --end exit      mouse work at 96 dpi: lookup, output on, Compute, save
                  dialog, Compute with other inputs, output off, Compute,
                  Exit.
  --end closebox  keyboard work at 144 dpi (plus a mouse lookup), then the
                  window is closed by the close box of its frame: every
                  record must still be in the file.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected  # noqa: E402
# TABLE_FILES is also the save-folder session's.
from desktop import (TABLE_FILES, CAPTION, Failure, log,  # noqa: E402,F401
                     run_session, session_arguments)



def check_results_file(path, records):
    """The results file holds exactly the title line, the column line and
    `records`, every line ended by CR LF."""
    if not os.path.exists(path):
        raise Failure(f"no results file {path}")
    with open(path, "rb") as f:
        data = f.read()
    title, sep, rest = data.partition(b"\r\n")
    if not sep:
        raise Failure(f"the results file has no line end: {data!r}")
    ending = expected.TITLE_LINE_END.encode()
    credit = title[:-len(ending)]
    if not title.endswith(ending) or not credit.strip():
        raise Failure(f"title line {title!r}: want a credit text, then {ending!r}")
    if any(b < 0x20 or b > 0x7e for b in credit):
        raise Failure(f"the credit text is not plain printable ASCII: {credit!r}")
    want = title + b"\r\n" + expected.COLUMN_LINE.encode() + b"\r\n" + b"".join(records)
    if data != want:
        got_lines = data.split(b"\r\n")
        want_lines = want.split(b"\r\n")
        report = [f"results file {path} differs:"]
        for i in range(max(len(got_lines), len(want_lines))):
            g = got_lines[i] if i < len(got_lines) else None
            w = want_lines[i] if i < len(want_lines) else None
            mark = "  " if g == w else "!!"
            report.append(f"{mark} line {i + 1}: got  {g!r}")
            if g != w:
                report.append(f"          want {w!r}")
        raise Failure("\n".join(report))
    log(f"results file: {len(records)} records, {len(data)} bytes, as expected")


def session_exit(desktop, program_path, tables, work):
    """Mouse work; the session ends with Exit."""
    program = desktop.start_program(program_path, work)
    if program.caption() != CAPTION:
        raise Failure(f"caption {program.caption()!r}, want {CAPTION!r}")
    desktop.screenshot_window(program.window, f"{desktop.name}-start")

    t21 = expected.read_table(os.path.join(tables, "T21risk.txt"), 26, 9)
    risk, gest, mat = expected.lookup(t21, 13, 3, 37, 8)
    n = int(expected.whole(risk))

    program.fill("Edit3", "13")
    program.fill("Edit8", "3")
    program.fill("Edit7", "37")
    program.fill("Edit9", "8")
    program.click("T21")
    program.fill("Edit4", "3.5")
    program.click("output to file")
    program.click("Compute")
    results = os.path.join(work, "out", "session results.txt")
    program.answer_save_dialog(results)
    first = expected.record(2, 30, 0.5, 3.5, n, "T21 table", gest, mat)

    # Other inputs, with a prior typed over the looked-up one: worked
    # example (e), the ages of the lookup still in the record.
    program.fill("Edit1", "4")
    program.fill("Edit2", "20")
    program.fill("Edit10", "1")
    program.fill("Edit6", "500")
    program.fill("Edit4", "4.0")
    program.click("Compute")
    shown = program.copy_field("Edit5")
    if shown != "64.6543":
        raise Failure(f"Edit5 shows {shown!r} after the second Compute, want '64.6543'")
    second = b"  2.00\t 10.00\t 1.000\t 0.200\t 4.000\t64.654\tmanual\t 13.4\t  37.7\r\n"
    desktop.screenshot_window(program.window, f"{desktop.name}-computed")

    # Output off: the next Compute asks for no file and writes no record.
    program.click("output to file")
    program.fill("Edit4", "2.0")
    program.click("Compute")
    want = expected.percent4(expected.compute(4, 20, 1, 2.0, 500)[3] * 100)
    shown = program.copy_field("Edit5")
    if shown != want:
        raise Failure(f"Edit5 shows {shown!r} after Compute with output off, want {want!r}")
    program.assert_no_other_window()

    program.click("Exit")
    code = program.wait_exit()
    if code != 0:
        raise Failure(f"exit code {code}\n{program.program_output()}")
    check_results_file(results, [first, second])


def session_closebox(desktop, program_path, tables, work):
    """Keyboard work, one lookup by mouse; the session ends by the close box."""
    program = desktop.start_program(program_path, work)
    if program.caption() != CAPTION:
        raise Failure(f"caption {program.caption()!r}, want {CAPTION!r}")

    # The focus starts on Exit; eight Tabs reach "output to file".
    program.key(*["Tab"] * 8, "space")
    # Back to Compute; a name without extension is given ".txt".
    program.key(*["shift+Tab"] * 4, "space")
    results_stem = os.path.join(work, "out", "closebox")
    program.answer_save_dialog(results_stem)
    first = (b"  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0\r\n")

    # The focus is back on Compute: Shift+Tab to the Z score, worked
    # example (b), Tab to Compute.
    program.key("shift+Tab", "ctrl+a")
    program.type_text("2.0")
    program.key("Tab", "space")
    second = b"  2.00\t 30.00\t 0.500\t 0.500\t 2.000\t 0.166\tTable used\t  0.0\t   0.0\r\n"

    # A T13 lookup at a grid point by mouse, at this screen's scale: the
    # table's own cell.
    t13 = expected.read_table(os.path.join(tables, "T13risk.txt"), 18, 7)
    risk, gest, mat = expected.lookup(t13, 16, 0, 40, 0)
    program.fill("Edit3", "16")
    program.fill("Edit7", "40")
    program.click("T13")
    program.click("Compute")
    third = expected.record(2, 30, 0.5, 2.0, risk, "T13 table", gest, mat)
    shown = program.copy_field("Edit6")
    if shown != expected.whole(risk):
        raise Failure(f"Edit6 shows {shown!r} after the T13 lookup, want {expected.whole(risk)!r}")
    program.assert_no_other_window()
    desktop.screenshot_window(program.window, f"{desktop.name}-before-close")

    program.click_close_box()
    code = program.wait_exit()
    if code != 0:
        raise Failure(f"exit code {code}\n{program.program_output()}")
    check_results_file(results_stem + ".txt", [first, second, third])


def main():
    args = session_arguments(lambda parser: parser.add_argument(
        "--end", choices=("exit", "closebox"), required=True))
    if args.end == "exit":
        return run_session(args, "session-exit", lambda desktop, work: session_exit(
            desktop, args.program, args.tables, work), dpi=96)
    return run_session(args, "session-closebox", lambda desktop, work: session_closebox(
        desktop, args.program, args.tables, work), dpi=144)


if __name__ == "__main__":
    sys.exit(main())
