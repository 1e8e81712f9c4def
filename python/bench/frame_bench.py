#!/usr/bin/python3
"""Times niptrisk.compute_frame on one million samples against the same
run through nipt_batch and against the NumPy/SciPy reference.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/frame_bench.py \\
        --batch build/batch/nipt_batch

The inputs, the reference and the child-process timing are those of
batch/bench/batch_bench.py: one file with the prior typed, one with it
looked up in the shipped tables. Each program runs as a child process, best
of --repeat runs. nipt_batch's time is its whole run; compute_frame's is
the call alone, on a DataFrame read beforehand with pandas (dtype=str, as
the texts are in the file), whose reading time is printed beside it; the
reference's is its own work from loadtxt to savetxt. Peak memory is the
child's maximum resident set size. Once per file, compute_frame's output
written as TSV is compared with nipt_batch's output byte for byte.
"""

import argparse
import csv
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "batch", "bench")))
import batch_bench  # noqa: E402


def child(in_path, tables_dir, threads, out_path):
    """Reads the file into a DataFrame, then times compute_frame on it."""
    start = time.perf_counter()
    import pandas as pd
    import niptrisk
    frame = pd.read_csv(in_path, sep="\t", dtype=str, keep_default_na=False,
                        quoting=csv.QUOTE_NONE)
    tables = niptrisk.Tables(tables_dir)
    read = time.perf_counter()
    result = niptrisk.compute_frame(frame, tables=tables, threads=threads)
    computed = time.perf_counter()
    if out_path:
        result.to_csv(out_path, sep="\t", index=False, lineterminator="\n",
                      quoting=csv.QUOTE_NONE)
    print(f"{read - start:.6f} {computed - read:.6f} {len(result)}")


def batch_lines(path):
    with open(path, "rb") as f:
        return [line for line in f if not line.startswith(b"#")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--batch", help="the nipt_batch program")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--tables", default=batch_bench.DEFAULT_TABLES)
    parser.add_argument("--child", nargs=2, metavar=("IN", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], args.tables, args.threads, args.child[1] or None)
        return 0
    if not args.batch:
        parser.error("--batch is required")

    with tempfile.TemporaryDirectory(prefix="nipt-frame-bench-") as work:
        print(f"{args.lines} samples, best of {args.repeat}, threads {args.threads}")
        for title, path in batch_bench.make_inputs(work, args.lines):
            batch_out = os.path.join(work, "batch.tsv")
            ref_out = os.path.join(work, "reference.tsv")
            frame_out = os.path.join(work, "frame.tsv")
            batch_runs, frame_runs, ref_runs = [], [], []
            for _ in range(args.repeat):
                wall, rss, code, _ = batch_bench.run_child(
                    [args.batch, "--tables", args.tables, "--threads", str(args.threads),
                     "-o", batch_out, path], work)
                if code not in (0, 1):
                    sys.exit(f"nipt_batch exited with {code}")
                batch_runs.append((wall, rss))
                wall, rss, code, printed = batch_bench.run_child(
                    [sys.executable, __file__, "--tables", args.tables, "--threads",
                     str(args.threads), "--child", path, ""], work)
                if code != 0:
                    sys.exit(f"compute_frame exited with {code}")
                read, call, rows = printed.split()
                frame_runs.append((float(call), float(read), wall, rss))
                wall, rss, code, printed = batch_bench.run_child(
                    [sys.executable, batch_bench.__file__, "--tables", args.tables,
                     "--reference", path, ref_out], work)
                if code != 0:
                    sys.exit(f"the reference exited with {code}")
                ref_runs.append((float(printed.split()[0]), wall, rss))

            _, _, code, _ = batch_bench.run_child(
                [sys.executable, __file__, "--tables", args.tables, "--threads",
                 str(args.threads), "--child", path, frame_out], work)
            same = code == 0 and batch_lines(frame_out) == batch_lines(batch_out)

            b_wall, b_rss = min(batch_runs)
            f_call, f_read, f_wall, f_rss = min(frame_runs)
            r_work, r_wall, r_rss = min(ref_runs)
            print(f"\n{title}:")
            print(f"  nipt_batch           {b_wall:7.3f} s   peak RSS {b_rss / 1024:7.1f} MiB")
            print(f"  compute_frame        {f_call:7.3f} s   (+ {f_read:.3f} s import and read_csv; "
                  f"{f_wall:.3f} s whole child)   peak RSS {f_rss / 1024:7.1f} MiB")
            print(f"  NumPy/SciPy          {r_work:7.3f} s   ({r_wall:.3f} s whole child)"
                  f"   peak RSS {r_rss / 1024:7.1f} MiB")
            print(f"  compute_frame / nipt_batch   {f_call / b_wall:6.2f} x")
            print(f"  compute_frame / NumPy/SciPy  {f_call / r_work:6.2f} x")
            print(f"  compute_frame's output {'is' if same else 'IS NOT'} nipt_batch's, "
                  f"byte for byte")
            if not same:
                sys.exit("compute_frame and nipt_batch disagree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
