#!/usr/bin/python3
"""Peak memory of nipt_batch on inputs made to be large, against the bound
of 25 MB that holds for every form and any input.

    /usr/bin/python3 batch/bench/memory_bench.py --batch build/batch/nipt_batch

Each case is made in a temporary folder and run once; peak memory is the
child's maximum resident set size (wait4). A case that the program refuses
by a documented limit says so: its exit status and first message are
printed with its figure. The inputs whose samples come more than once
hold every name of a first reading (on disk past a few MiB). --large adds
the sheet of ten million lines (about 250 MB on disk) and a TSV input of
twenty million lines (about 600 MB). The run report's own memory is measured by the
report benchmark, not here.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "pipeline", "tests", "data"))
DEFAULT_TABLES = os.path.normpath(os.path.join(HERE, "..", "..", "tables", "data"))
BOUND_MB = 25

VERISEQ_HEADER = ("SampleID,SampleType,Flowcell,SampleBarcode,SampleWell,Description,QCFlag,"
                  "QCFailure,QCWarning,NCV_13,NCV_18,NCV_21,NCV_X,NCV_Y,FF_Formatted,Result")
FLUFFY_HEADER = "SampleID,Zscore_13,Zscore_18,Zscore_21,Zscore_X,FF_Formatted,QCFlag"


def sheet_lines(f, names):
    f.write("sample\tgest_weeks\tgest_days\tmat_years\tmat_months\n")
    for name in names:
        f.write(f"{name}\t12\t3\t35\t6\n")


def sheet_case(d, lines):
    run = os.path.join(d, "run.csv")
    with open(run, "w") as f:
        f.write(FLUFFY_HEADER + "\n" + 'S0000001,0.1,0.2,0.3,0.1,9.5,""\n')
    sheet = os.path.join(d, "sheet.tsv")
    with open(sheet, "w") as f:
        sheet_lines(f, (f"S{i:07d}" for i in range(lines)))
    return ["--from", "fluffy", "--samples", sheet, "--settings", os.path.join(DATA, "lab.toml"), run]


def wide_sheet_case(d, lines):
    run = os.path.join(d, "run.csv")
    with open(run, "w") as f:
        f.write(FLUFFY_HEADER + "\n" + 'S0000001,0.1,0.2,0.3,0.1,9.5,""\n')
    sheet = os.path.join(d, "sheet.tsv")
    columns = ["sample", "gest_weeks", "gest_days", "mat_years", "mat_months", "ff", "patient_id",
               "specimen_id", "additional_risk_T21", "additional_risk_T18", "additional_risk_T13",
               "prior_n_T21", "prior_n_T18", "prior_n_T13"]
    wide = "7" * 255
    with open(sheet, "w") as f:
        f.write("\t".join(columns) + "\n")
        for i in range(lines):
            f.write(f"S{i:07d}" + "x" * 247 + ("\t" + wide) * (len(columns) - 1) + "\n")
    return ["--from", "fluffy", "--samples", sheet, "--settings", os.path.join(DATA, "lab.toml"), run]


def veriseq_case(d, samples, warning="", threads=2, sheet_samples=10_000):
    run = os.path.join(d, "261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv")
    with open(run, "w") as f:
        f.write(VERISEQ_HEADER + "\n")
        for i in range(samples):
            f.write(f'RUN42_S{i:06d},Test,HXXK2BGXY,BC001,A01,,1,,"{warning}",-0.3,0.9,1.5,0.2,NA,9%,x\n')
    sheet = os.path.join(d, "sheet.tsv")
    with open(sheet, "w") as f:
        sheet_lines(f, (f"RUN42_S{i:06d}" for i in range(min(samples, sheet_samples))))
    return ["--threads", str(threads), "--from", "veriseq", "--samples", sheet, "--settings",
            os.path.join(DATA, "lab.toml"), run]


def fluffy_long_names(d, samples, name_bytes):
    run = os.path.join(d, "run.csv")
    names = (lambda: (f"F{i:05d}" + "x" * (name_bytes - 6) for i in range(samples)))
    with open(run, "w") as f:
        f.write(FLUFFY_HEADER + "\n")
        for name in names():
            f.write(f'{name},0.1,0.2,0.3,0.1,9.5,""\n')
    sheet = os.path.join(d, "sheet.tsv")
    with open(sheet, "w") as f:
        sheet_lines(f, names())
    return ["--from", "fluffy", "--samples", sheet, "--settings", os.path.join(DATA, "lab.toml"), run]


def tsv_twice(d, lines, standard_input=False):
    """A TSV input whose every sample comes twice, the second time at the
    far end: every name is held until the end of the first reading."""
    path = os.path.join(d, "in.tsv")
    half = lines // 2
    with open(path, "w") as f:
        f.write("sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n")
        # Line by line: the high-water mark of this process's memory counts
        # in the peak of a child spawned while it shares it.
        for twice in range(2 * half):
            f.write(f"S{twice % half:08d}\t4.0\t2\t30\t0.5\t200\n")
    return ["--threads", "4"] + ([] if standard_input else [path]), (path if standard_input else None)


def fluffy_repeats(d, lines, sheet_samples=10_000):
    """A FluFFy file of the sheet's samples, each many times."""
    run = os.path.join(d, "run.csv")
    with open(run, "w") as f:
        f.write(FLUFFY_HEADER + "\n")
        for i in range(lines):
            f.write(f'F{i % sheet_samples:06d},0.1,0.2,0.3,0.1,9.5,""\n')
    sheet = os.path.join(d, "sheet.tsv")
    with open(sheet, "w") as f:
        sheet_lines(f, (f"F{i:06d}" for i in range(sheet_samples)))
    return ["--from", "fluffy", "--samples", sheet, "--settings", os.path.join(DATA, "lab.toml"), run]


def validate_cases(d, cases):
    path = os.path.join(d, "cases.tsv")
    with open(path, "w") as f:
        f.write("sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tposterior_p\n")
        for i in range(cases):
            f.write(f"C{i:07d}\t4.0\t2\t30\t0.5\t200\t56.7195\n")
    return ["--validate", "--cases", path]


def run(batch, tables, args, out, standard_input=None):
    argv = [batch, "--tables", tables] + args + ["-o", out]
    with open(os.devnull, "w") as devnull, tempfile.TemporaryFile() as err:
        # posix_spawn: a forked copy of this process would count in the
        # child's peak before it runs the program.
        pid = os.posix_spawn(batch, argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 0, standard_input or os.devnull, os.O_RDONLY, 0),
                                           (os.POSIX_SPAWN_DUP2, devnull.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, err.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        err.seek(0)
        first = err.readline().decode(errors="replace").strip()
    code = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024, code, first


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--batch", required=True)
    p.add_argument("--tables", default=DEFAULT_TABLES)
    p.add_argument("--large", action="store_true", help="also the sheet of 10^7 lines")
    a = p.parse_args()
    cases = [
        ("a sample sheet of 10^6 lines", lambda d: sheet_case(d, 10**6)),
        ("VeriSeq, 200,000 samples (a sheet of 10,000)", lambda d: veriseq_case(d, 200_000)),
        ("VeriSeq, 200,000 samples (a sheet of 200,000)",
         lambda d: veriseq_case(d, 200_000, sheet_samples=200_000)),
        ("FluFFy, 8,000 samples with 60 KB names", lambda d: fluffy_long_names(d, 8000, 60_000)),
        ("VeriSeq, a 32,000-code QCWarning at 16 threads",
         lambda d: veriseq_case(d, 2000, ";".join(["N"] * 32_000), threads=16)),
        ("a sample sheet of 10,000 lines, every field 255 characters",
         lambda d: wide_sheet_case(d, 10_000)),
        ("--validate --cases of 300,000 cases", lambda d: validate_cases(d, 300_000)),
        ("TSV, 2,000,000 lines, every sample twice", lambda d: tsv_twice(d, 2_000_000)),
        ("the same on standard input", lambda d: tsv_twice(d, 2_000_000, standard_input=True)),
        ("FluFFy, 2,000,000 lines of a sheet's 10,000 samples", lambda d: fluffy_repeats(d, 2_000_000)),
    ]
    if a.large:
        cases.insert(1, ("a sample sheet of 10^7 lines", lambda d: sheet_case(d, 10**7)))
        cases.append(("TSV, 20,000,000 lines, every sample twice", lambda d: tsv_twice(d, 20_000_000)))
    print(f"{'input':<50} {'peak MB':>8} {'of bound':>8}  exit  first message")
    worst = 0.0
    for name, make in cases:
        with tempfile.TemporaryDirectory(prefix="nipt-memory-") as d:
            made = make(d)
            args, standard_input = made if isinstance(made, tuple) else (made, None)
            peak, code, first = run(a.batch, a.tables, args, os.path.join(d, "out.tsv"), standard_input)
        worst = max(worst, peak)
        print(f"{name:<50} {peak:8.1f} {peak / BOUND_MB:8.2f}  {code:4d}  {first[:90]}", flush=True)
    print(f"largest peak {worst:.1f} MB against the bound of {BOUND_MB} MB: "
          f"{'within' if worst <= BOUND_MB else 'ABOVE'} it")
    return 0 if worst <= BOUND_MB else 1


if __name__ == "__main__":
    sys.exit(main())
