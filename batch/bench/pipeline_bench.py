#!/usr/bin/python3
"""Times nipt_batch --from veriseq on one results file of 10,000 samples
against the same computations given as today's TSV input.

    /usr/bin/python3 batch/bench/pipeline_bench.py --batch build/batch/nipt_batch

The VeriSeq file has 110 quoted columns, as the pipeline writes it, with the
standard deviations in exponent form; its sample sheet gives the four ages.
The TSV file holds, for each sample and trisomy, the texts the VeriSeq run
gave the window (taken from its output), so both runs do the same 30,000
computations; their record columns must agree to the byte. The VeriSeq
file is about ten times the bytes of the TSV one, so the time per byte of
input is printed too. A third run
with a sample sheet that names none of the samples times the reading, the
join and the writing without any computation. These runs leave out the
provenance lines; two more runs with them show what the SHA-256 of the input
costs, which grows with its bytes. Each is the best of --repeat
runs of the whole program, start-up included; peak memory is the child's
maximum resident set size.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLES = os.path.normpath(os.path.join(HERE, "..", "..", "tables", "data"))

USED = ["SampleID", "SampleType", "QCFailure", "QCWarning", "FF_Formatted",
        "NCV_13", "NCV_18", "NCV_21", "Median_13", "Median_18", "Median_21",
        "Stdev_13", "Stdev_18", "Stdev_21"]


def make_run(directory, samples, seed=20261222):
    rng = random.Random(seed)
    columns = USED + [f"Metric_{i:03d}" for i in range(110 - len(USED))]
    reference = {"Median_13": "0.2126840975602352", "Median_18": "0.2791534011237811",
                 "Median_21": "0.2501301523467464", "Stdev_13": "1.0528844372102E-3",
                 "Stdev_18": "8.03216790445E-4", "Stdev_21": "6.189684400650153E-4"}
    results = os.path.join(directory, "261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv")
    sheet = os.path.join(directory, "samples.tsv")
    with open(results, "w", newline="") as f, open(sheet, "w") as s:
        f.write(",".join(f'"{c}"' for c in columns) + "\r\n")
        s.write("sample\tgest_weeks\tgest_days\tmat_years\tmat_months\n")
        for i in range(samples):
            name = f"RUN42_S{i:06d}"
            row = dict(reference)
            row.update(SampleID=name, SampleType="Test", QCFailure="",
                       QCWarning="NCD_21;" if rng.random() < 0.01 else "",
                       FF_Formatted=f"{rng.randint(2, 20)}%")
            for c in ("13", "18", "21"):
                z = rng.gauss(6, 2) if rng.random() < 0.02 else rng.gauss(0, 1)
                row["NCV_" + c] = repr(z)
            for c in columns[len(USED):]:
                row[c] = repr(rng.random())
            f.write(",".join(f'"{row[c]}"' for c in columns) + "\r\n")
            s.write(f"{name}\t{rng.randint(10, 19)}\t{rng.randint(0, 6)}\t"
                    f"{rng.randint(28, 43)}\t{rng.randint(0, 11)}\n")
        f.write('"# Software version: 1.1.1; Configuration file version: 1.0.0",,,,,\r\n')
    settings = os.path.join(directory, "lab.toml")
    with open(settings, "w") as f:
        f.write("[fetal_fraction]\nbelow = 2\nabove = 2\nminimum = 4\n")
    stranger = os.path.join(directory, "other-run.tsv")
    with open(stranger, "w") as f:
        f.write("sample\tgest_weeks\tgest_days\tmat_years\tmat_months\nRUN41_S000000\t12\t0\t35\t0\n")
    return results, sheet, settings, stranger


def tsv_from_output(out_path, sheet_path, tsv_path):
    """The TSV form of the computations the VeriSeq run made."""
    ages = {}
    with open(sheet_path) as f:
        next(f)
        for line in f:
            name, *a = line.rstrip("\n").split("\t")
            ages[name] = a
    with open(out_path) as f, open(tsv_path, "w") as t:
        lines = (l for l in f if not l.startswith("#"))
        header = next(lines).rstrip("\n").split("\t")
        at = {name: i for i, name in enumerate(header)}
        t.write("sample\tz_score\tff_lower\tff_upper\tcv\ttable\t"
                "gest_weeks\tgest_days\tmat_years\tmat_months\n")
        for line in lines:
            c = line.rstrip("\n").split("\t")
            t.write("\t".join([c[at["sample"]], c[at["z_score"]], c[at["ff_lower"]],
                               c[at["ff_upper"]], c[at["cv"]], c[at["chromosome"]]]
                              + ages[c[at["sample"]]]) + "\n")


def run_child(argv, work):
    """(wall seconds, peak RSS in KiB, exit status); the peak from /usr/bin/time."""
    report = os.path.join(work, "rusage")
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    with open(report) as f:
        rss = int(f.read().split()[-1])
    return wall, rss, child.returncode


def best(argv, work, repeat, expect):
    runs = []
    for _ in range(repeat):
        wall, rss, code = run_child(argv, work)
        if code not in expect:
            sys.exit(f"{' '.join(argv)} exited with {code}")
        runs.append((wall, rss))
    return min(runs)


def records(path):
    """The columns from lower_limit to the status, by line."""
    with open(path) as f:
        lines = [l for l in f if not l.startswith("#")]
    header = lines[0].rstrip("\n").split("\t")
    first, last = header.index("lower_limit"), header.index("status")
    return [l.rstrip("\n").split("\t")[first:last + 1] for l in lines[1:]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--batch", required=True, help="the nipt_batch program")
    parser.add_argument("--samples", type=int, default=10_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--tables", default=DEFAULT_TABLES)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="nipt-pipeline-bench-") as work:
        results, sheet, settings, stranger = make_run(work, args.samples)
        lines = 3 * args.samples
        print(f"VeriSeq results file: {args.samples} samples, 110 columns,"
              f" {os.path.getsize(results) / 2**20:.1f} MiB; {lines} output lines;"
              f" best of {args.repeat} runs each")
        tsv = os.path.join(work, "same.tsv")
        for threads in args.threads:
            common = ["--tables", args.tables, "--threads", str(threads)]
            bare = common + ["--no-provenance"]
            veriseq_out = os.path.join(work, "veriseq-out.tsv")
            from_veriseq = [args.batch, "--from", "veriseq", "--samples", sheet, "--settings", settings]
            veriseq = best([*from_veriseq, *bare, "-o", veriseq_out, results], work, args.repeat, (0, 1))
            veriseq_named = best([*from_veriseq, *common, "-o", os.path.join(work, "named.tsv"), results],
                                 work, args.repeat, (0, 1))
            tsv_from_output(veriseq_out, sheet, tsv)
            tsv_out = os.path.join(work, "tsv-out.tsv")
            plain = best([args.batch, *bare, "-o", tsv_out, tsv], work, args.repeat, (0, 1))
            plain_named = best([args.batch, *common, "-o", os.path.join(work, "named.tsv"), tsv],
                               work, args.repeat, (0, 1))
            if records(veriseq_out) != records(tsv_out):
                sys.exit("the VeriSeq run and the same computations as TSV disagree")
            reading = best([args.batch, "--from", "veriseq", "--samples", stranger, "--settings",
                            settings, *bare, "-o", os.path.join(work, "none.tsv"), results],
                           work, args.repeat, (2,))
            print(f"--threads {threads}:")
            for title, (wall, rss), size in (
                    ("--from veriseq", veriseq, os.path.getsize(results)),
                    ("the same lines as TSV input", plain, os.path.getsize(tsv)),
                    ("--from veriseq, no sample in the sheet", reading, os.path.getsize(results)),
                    ("--from veriseq, with provenance", veriseq_named, os.path.getsize(results)),
                    ("TSV input, with provenance", plain_named, os.path.getsize(tsv))):
                print(f"  {title:40s} {wall:7.3f} s  {wall / lines * 1e6:5.2f} us a line"
                      f"  {size / 2**20 / wall:6.1f} MiB/s of input  peak RSS {rss / 1024:5.1f} MiB")
            print(f"  VeriSeq / TSV time, without provenance   {veriseq[0] / plain[0]:7.2f}")
        print(f"record columns of the {lines} lines agree byte for byte with the TSV form")
    return 0


if __name__ == "__main__":
    sys.exit(main())
