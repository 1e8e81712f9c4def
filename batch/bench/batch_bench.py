#!/usr/bin/python3
"""Times nipt_batch on one million samples against a plain vectorised
NumPy/SciPy implementation of the same model, in the same run; and, with
--floor, on 1, 2, 4 and 8 threads against a floor program that reads the
same lines, converts the numbers and writes an output of the same size.

    /usr/bin/python3 batch/bench/batch_bench.py --batch build/batch/nipt_batch \
        --floor build/batch/bench/nipt_batch_floor \
        --direct-floor build/batch/bench/nipt_batch_direct_floor

With --direct-floor, first one batch line at one thread against a floor
that does the same work directly, with no window state, both on one core.

Two input files are made: one with the prior typed as prior_n, one with the
prior looked up in the shipped tables. Each program runs as a child process
(best of --repeat runs); the batch program's time is its whole run, start-up
included, the reference's is its own work from reading to writing, without
the interpreter's start and imports, so the ratio is on the reference's
side. Peak memory is the child's maximum resident set size (getrusage). The
posterior of every line is checked to agree between the two.

The reference (--reference IN OUT) is what one would write first with NumPy
and SciPy: np.loadtxt, the model on whole columns, scipy.stats.norm.sf for
the tail, np.savetxt. It prints fixed-point numbers with Python's rounding,
not the program's number text, so its bytes differ; its numbers do not.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLES = os.path.normpath(os.path.join(HERE, "..", "..", "tables", "data"))

TABLES = {  # file, last column, last row, label: as the prior-risk buttons
    "T21": ("T21risk.txt", 9, 26, "T21 table"),
    "T18": ("T18risk.txt", 11, 26, "T18 table"),
    "T13": ("T13risk.txt", 7, 18, "T13 table"),
}


# ---------------------------------------------------------------- reference

def load_table(path, last_column, last_row):
    """The grid as a float array, [0][1:] the weeks, [1:][0] the years."""
    import numpy as np
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.replace("\r\n", "\n").split("\n")[2:]
    tokens = " ".join(lines).replace("\t", " ").replace(",", " ").split()
    values = [int(t) for t in tokens[1:last_row * last_column]]
    grid = np.array([0] + values, dtype=float).reshape(last_row, last_column)
    return grid


def lookup(grid, ga, ma):
    """Bilinear interpolation in the first enclosing pair; NaN outside."""
    import numpy as np
    weeks, years = grid[0, 1:], grid[1:, 0]
    c = np.clip(np.searchsorted(weeks, ga, side="left") - 1, 0, len(weeks) - 2)
    r = np.clip(np.searchsorted(years, ma, side="left") - 1, 0, len(years) - 2)
    inside = (weeks[0] <= ga) & (ga <= weeks[-1]) & (years[0] <= ma) & (ma <= years[-1])
    fg = (ga - weeks[c]) / (weeks[c + 1] - weeks[c])
    fm = (ma - years[r]) / (years[r + 1] - years[r])
    cells = grid[1:, 1:]
    lower = (1 - fg) * cells[r, c] + cells[r, c + 1] * fg
    upper = (1 - fg) * cells[r + 1, c] + cells[r + 1, c + 1] * fg
    return np.where(inside, (1 - fm) * lower + fm * upper, np.nan)


def reference(in_path, out_path, tables_dir):
    start = time.perf_counter()
    import numpy as np
    from scipy.stats import norm
    imported = time.perf_counter()

    with open(in_path) as f:
        header = f.readline().rstrip("\r\n").split("\t")
    kinds = {"sample": "U64", "table": "U3"}
    dtype = [(name, kinds.get(name, "f8")) for name in header]
    d = np.loadtxt(in_path, delimiter="\t", skiprows=1, dtype=dtype, comments=None, ndmin=1)
    read = time.perf_counter()

    with np.errstate(all="ignore"):
        if "table" in header:
            ga = d["gest_weeks"] + d["gest_days"] / 7
            ma = d["mat_years"] + d["mat_months"] / 12
            risk = np.full(len(d), np.nan)
            label = np.full(len(d), "", dtype="U9")
            for key, (name, cols, rows, text) in TABLES.items():
                sel = d["table"] == key
                grid = load_table(os.path.join(tables_dir, name), cols, rows)
                risk[sel] = lookup(grid, ga[sel], ma[sel])
                label[sel] = text
            n = np.floor(risk + 0.5)  # Edit6 holds the risk rounded to a whole number
        else:
            ga = ma = np.zeros(len(d))
            n = d["prior_n"]
            label = np.full(len(d), "manual")
        v, z = d["cv"], d["z_score"]
        s1 = d["ff_lower"] * 0.5 / v
        s2 = d["ff_upper"] * 0.5 / v
        narrow = (s2 - s1) < 0.002
        s1 = np.where(narrow, s1 - 0.001, s1)
        s2 = np.where(narrow, s2 + 0.001, s2)
        p = 1 / n
        if "additional_risk" in header:
            a = d["additional_risk"]
            p = np.where(np.isnan(a), p, a / 100 + p)
        likelihood = (norm.sf(z - s2) - norm.sf(z - s1)) / (s2 - s1)
        euploid = np.exp(-z * z / 2) * (1 - p) / math.sqrt(2 * math.pi)
        trisomy = likelihood * p
        posterior = trisomy / (euploid + trisomy)
    ok = np.isfinite(posterior)
    computed = time.perf_counter()

    out = np.empty(len(d), dtype=[
        ("sample", d["sample"].dtype), ("s1", "f8"), ("s2", "f8"), ("v", "f8"), ("pp", "f8"),
        ("z", "f8"), ("post", "f8"), ("label", "U9"), ("ga", "f8"), ("ma", "f8"),
        ("n", "f8"), ("pp2", "f8"), ("post2", "f8"), ("status", "U5")])
    out["sample"], out["s1"], out["s2"], out["v"] = d["sample"], s1, s2, v
    out["pp"], out["z"], out["post"], out["label"] = p * 100, z, posterior * 100, label
    out["ga"], out["ma"], out["n"] = ga, ma, 1 / p
    out["pp2"], out["post2"] = p * 100, posterior * 100
    out["status"] = np.where(ok, "ok", "error")
    np.savetxt(out_path, out, delimiter="\t", comments="", header="\t".join([
        "sample", "lower_limit", "upper_limit", "variation_coefficient", "a_priori_risk_p",
        "Observed_Z_score", "Ptrisomy_p", "table$", "gest_age", "mat_age",
        "risk_used_1_in_N", "risk_used_p", "posterior_p", "status"]),
        fmt="%s\t%6.2f\t%6.2f\t%6.3f\t%6.3f\t%6.3f\t%6.3f\t%s\t%5.1f\t%6.1f\t%.0f\t%.4f\t%.4f\t%s")
    done = time.perf_counter()
    print(f"{done - imported:.6f} {imported - start:.6f} "
          f"{read - imported:.6f} {computed - read:.6f} {done - computed:.6f}")


# ---------------------------------------------------------------- harness

def make_inputs(directory, lines, seed=20240611):
    import numpy as np
    rng = np.random.default_rng(seed)
    z = rng.normal(0, 1, lines)
    trisomic = rng.random(lines) < 0.02
    z = np.where(trisomic, rng.normal(6, 2, lines), z)
    ff_lower = rng.uniform(2, 8, lines)
    ff_upper = ff_lower + rng.uniform(2, 20, lines)
    cv = rng.uniform(0.3, 0.9, lines)
    prior = rng.integers(50, 3000, lines)
    names = [f"RUN42_S{i:07d}" for i in range(lines)]
    typed = os.path.join(directory, "typed.tsv")
    with open(typed, "w") as f:
        f.write("sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n")
        f.writelines(f"{s}\t{a:.3f}\t{b:.1f}\t{c:.1f}\t{d:.3f}\t{e}\n"
                     for s, a, b, c, d, e in zip(names, z, ff_lower, ff_upper, cv, prior))
    table = rng.choice(["T21", "T18", "T13"], lines)
    weeks = rng.integers(10, 20, lines)
    days = rng.integers(0, 7, lines)
    years = np.where(table == "T13", rng.integers(28, 44, lines), rng.integers(20, 44, lines))
    months = rng.integers(0, 12, lines)
    looked_up = os.path.join(directory, "lookup.tsv")
    with open(looked_up, "w") as f:
        f.write("sample\tz_score\tff_lower\tff_upper\tcv\ttable\t"
                "gest_weeks\tgest_days\tmat_years\tmat_months\n")
        f.writelines(f"{s}\t{a:.3f}\t{b:.1f}\t{c:.1f}\t{d:.3f}\t{t}\t{w}\t{dd}\t{y}\t{m}\n"
                     for s, a, b, c, d, t, w, dd, y, m in
                     zip(names, z, ff_lower, ff_upper, cv, table, weeks, days, years, months))
    return [("typed prior", typed), ("table lookup", looked_up)]


def idlest_cpus(count, seconds=0.5):
    """The count cores of this process's affinity that were the least busy
    over the last seconds, from /proc/stat: the machine may be shared."""
    def snapshot():
        cpus = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name[3:].isdigit():
                    ticks = list(map(int, fields[:8]))
                    cpus[int(name[3:])] = (ticks[3] + ticks[4], sum(ticks))
        return cpus
    before = snapshot()
    time.sleep(seconds)
    after = snapshot()
    allowed = os.sched_getaffinity(0)

    def idle(cpu):
        total = after[cpu][1] - before[cpu][1]
        return (after[cpu][0] - before[cpu][0]) / total if total else 1.0
    ranked = sorted((c for c in after if c in allowed), key=lambda c: -idle(c))
    return ranked[:count]


def pinned(argv, cpus):
    return ["taskset", "-c", ",".join(map(str, cpus))] + argv if cpus else argv


def thread_times(argv, work):
    """(CPU seconds of the main thread, of each other thread) of one run of
    argv, its threads' /proc schedstat (time on a CPU, in ns) read every
    millisecond until it ends: the main thread's time is the part that does
    not spread over the threads, whatever else the machine runs. The
    program itself must be argv's process (no shell)."""
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    last = {}
    while child.poll() is None:
        try:
            for tid in os.listdir(f"/proc/{child.pid}/task"):
                with open(f"/proc/{child.pid}/task/{tid}/schedstat") as f:
                    last[int(tid)] = int(f.read().split()[0]) / 1e9
        except (FileNotFoundError, ProcessLookupError):
            pass
        time.sleep(0.001)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} exited with {child.returncode}")
    main = last.pop(child.pid, 0.0)
    return main, sorted(last.values(), reverse=True)


def run_child(argv, work, stream="stdout"):
    """(wall seconds, peak RSS in KiB, exit status, what it wrote on stream).
    The peak is taken by /usr/bin/time, a small process of its own: the
    rusage of a child forked from this interpreter would count the
    interpreter's pages."""
    report = os.path.join(work, "rusage")
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                           stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE if stream == "stderr" else None)
    wall = time.perf_counter() - start
    with open(report) as f:
        rss = int(f.read().split()[-1])
    return wall, rss, child.returncode, getattr(child, stream).decode()


def compare(batch_out, ref_out):
    """The largest difference of Ptrisomy_p on the lines where both used the
    same N of 1 in N, and the number of lines where they did not. A prior
    interpolated to a tie (x.5) in exact arithmetic is rounded to N from a
    value a hair above or below it, and double precision does not always
    land on the side that extended precision does."""
    import numpy as np

    def read(path):
        # By the header's names: the two files lay their columns out differently.
        with open(path) as f:
            header = f.readline().rstrip("\r\n").split("\t")
        use = (header.index("Ptrisomy_p"), header.index("risk_used_1_in_N"))
        return np.loadtxt(path, delimiter="\t", skiprows=1, usecols=use, comments=None, ndmin=2)

    b, r = read(batch_out), read(ref_out)
    if len(b) != len(r) or len(b) == 0:
        sys.exit(f"compare: {len(b)} lines of nipt_batch against {len(r)} of the reference")
    same_n = b[:, 1] == r[:, 1]
    if not same_n.any():
        sys.exit("compare: no line where both used the same N of 1 in N")
    return abs(b[same_n, 0] - r[same_n, 0]).max(), int((~same_n).sum())


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def same_after_provenance(a, b):
    """Whether two outputs are the same bytes after their provenance lines,
    which name the command and the time."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        def rest(f):
            for line in f:
                if not line.startswith(b"#"):
                    return line
            return b""
        if rest(fa) != rest(fb):
            return False
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def scaling(args, inputs, work):
    """nipt_batch on each thread count of --thread-counts against the floor
    program, on the same file; the runs take turns (floor, 1, 2, ... threads,
    then again), so that a drift of the machine's speed hits all alike. The
    output bytes must be the same for every thread count. To a file (-o:
    the whole output synced, renamed, the folder synced) and to standard
    output (a pipe, as a pipeline reads it), as --output-to says."""
    counts = [int(t) for t in args.thread_counts.split(",")]
    for to_file in {"file": [True], "stdout": [False], "both": [True, False]}[args.output_to]:
        where = "-o FILE" if to_file else "standard output, a pipe"
        print(f"\nthreads against the floor, to {where} (median of {args.repeat}, wall seconds;"
              f" {machine()}):")
        if args.pin:
            print("  each run pinned to the least busy cores at its start: one per thread and"
                  " one for the reading thread")
        for title, path in inputs:
            scaling_one(args, counts, title, path, work, to_file)


def scaling_one(args, counts, title, path, work, to_file):
    outputs = {t: os.path.join(work, f"batch-{t}.tsv") for t in counts}
    floor_out = os.path.join(work, "floor.tsv")

    def command(argv, out):
        if to_file:
            return argv + ["-o", out]
        # Through a pipe to a reader, into the file that is then compared.
        return ["sh", "-c", " ".join(argv) + f" | cat > {out}"]

    def cpus(threads):
        return idlest_cpus(threads + 1, 0.2) if args.pin else []

    walls = {t: [] for t in counts}
    peaks = {t: 0 for t in counts}
    floor_walls, floor_peak, line_bytes = [], 0, None
    for _ in range(args.repeat):
        for t in counts:
            # The earlier output is removed first: the rename() that replaces
            # a file also has the kernel free the old one, tens of ms for
            # 100 MB, which is the system's time, not the program's.
            os.unlink(outputs[t]) if os.path.exists(outputs[t]) else None
            wall, rss, code, _ = run_child(command(pinned([args.batch, "--tables", args.tables,
                                                           "--threads", str(t), path], cpus(t)),
                                                   outputs[t]), work)
            if code != 0:
                sys.exit(f"nipt_batch --threads {t} exited with {code}")
            walls[t].append(wall)
            peaks[t] = max(peaks[t], rss)
        if line_bytes is None:
            with open(outputs[counts[0]], "rb") as f:
                head = 0
                for line in f:
                    head += len(line)
                    if not line.startswith(b"#"):
                        break  # the header
                lines = sum(1 for _ in f)
            line_bytes = round((os.path.getsize(outputs[counts[0]]) - head) / lines)
        os.unlink(floor_out) if os.path.exists(floor_out) else None
        wall, rss, code, printed = run_child(command(pinned([args.floor, "--line-bytes",
                                                             str(line_bytes), path], cpus(0)),
                                                     floor_out), work, "stderr")
        if code != 0:
            sys.exit(f"the floor program exited with {code}")
        floor_walls.append(wall)
        floor_peak = max(floor_peak, rss)
    for t in counts[1:]:
        if not same_after_provenance(outputs[counts[0]], outputs[t]):
            sys.exit(f"--threads {t} wrote other bytes than --threads {counts[0]}")
    floor = median(floor_walls)
    one = median(walls[counts[0]])
    print(f"\n{title}:")
    print(f"  floor              {floor:7.3f} s   peak RSS {floor_peak / 1024:6.1f} MiB"
          f"   output {os.path.getsize(floor_out)} bytes  ({printed.strip()})")
    for t in counts:
        w = median(walls[t])
        print(f"  --threads {t:<2}       {w:7.3f} s   peak RSS {peaks[t] / 1024:6.1f} MiB"
              f"   {w / floor:5.2f} x the floor   {one / w:5.2f} x {counts[0]} thread(s)"
              f"   [{min(walls[t]):.3f} .. {max(walls[t]):.3f}]")
    print(f"  output {os.path.getsize(outputs[counts[0]])} bytes, the same after the provenance"
          f" lines for every thread count")
    if to_file:
        # Once more per thread count, with its threads' CPU times read as it
        # runs: the reading thread's time a line bounds the speed-up.
        print(f"  CPU time by thread (one run each, -o FILE{', pinned' if args.pin else ''}):")
        for t in counts:
            os.unlink(outputs[t])
            main, others = thread_times(pinned([args.batch, "--tables", args.tables, "--threads",
                                                str(t), "-o", outputs[t], path], cpus(t)), work)
            busiest = others[0] if others else 0.0
            print(f"    --threads {t:<2}  reading thread {main * 1e9 / args.lines:5.0f} ns a line"
                  f"   computing threads {sum(others):6.3f} s in all, the busiest"
                  f" {busiest:6.3f} s ({busiest * 1e9 / args.lines:5.0f} ns a line)")


def machine():
    """nproc and the load, for reading the figures: the machine may be shared."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return f"nproc {os.cpu_count()} (this process may use {len(os.sched_getaffinity(0))}), load {load}"


def one_line(args, inputs, work):
    """One batch line at one thread against the direct floor: the same
    parse, arithmetic, three texts and nine record fields and the same line
    written, with no window state (nipt_batch_direct_floor). Both pinned to
    one core (--cpu), taking turns; the typed prior input only, where every
    line computes, so that the floor's lines must be nipt_batch's bytes."""
    title, path = inputs[0]
    pin = ["taskset", "-c", str(args.cpu)]
    batch_out = os.path.join(work, "one-batch.tsv")
    floor_out = os.path.join(work, "one-floor.tsv")
    walls = {"floor": [], "batch": []}
    for _ in range(args.repeat):
        wall, _, code, _ = run_child(pin + [args.direct_floor, "-o", floor_out, path], work, "stderr")
        if code != 0:
            sys.exit(f"the direct floor exited with {code}")
        walls["floor"].append(wall)
        wall, _, code, _ = run_child(pin + [args.batch, "--threads", "1", "-o", batch_out, path], work)
        if code != 0:
            sys.exit(f"nipt_batch --threads 1 exited with {code}")
        walls["batch"].append(wall)
    if not same_after_provenance(batch_out, floor_out):
        sys.exit("the direct floor wrote other lines than nipt_batch")
    floor, batch = median(walls["floor"]), median(walls["batch"])
    per = 1e9 / args.lines
    print(f"\none batch line at one thread, {title}, both on CPU {args.cpu} ({machine()}),"
          f" median of {args.repeat}:")
    print(f"  direct floor       {floor:7.3f} s   {floor * per:6.0f} ns a line")
    print(f"  nipt_batch -t 1    {batch:7.3f} s   {batch * per:6.0f} ns a line"
          f"   {batch / floor:5.2f} x the direct floor (goal 1.25)")
    print("  the same bytes after nipt_batch's provenance lines")


def one_sample(args, work, runs=50):
    """One sample, -o FILE: median wall time and peak memory of runs runs,
    taking turns with the floor program on the same one-line file, and with
    /bin/true through the same harness (what starting any program costs
    here). Both programs sync their output and its folder, as a laboratory's
    output must be."""
    path = os.path.join(work, "one.tsv")
    with open(path, "w") as f:
        f.write("sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nS1\t4.0\t2\t30\t0.5\t200\n")
    out = os.path.join(work, "one-out.tsv")
    commands = {"nipt_batch -o FILE": [args.batch, "-o", out, path]}
    if args.floor:
        commands["floor -o FILE"] = [args.floor, "--line-bytes", "100", "-o", out, path]
    commands["/bin/true"] = ["/bin/true"]
    walls = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    for _ in range(runs):
        for name, argv in commands.items():
            wall, rss, code, _ = run_child(argv, work, "stderr")
            if code != 0:
                sys.exit(f"{name} exited with {code}")
            walls[name].append(wall)
            peaks[name].append(rss)
    print(f"\none sample, median of {runs} runs ({machine()}; goal for nipt_batch: 2 ms, 6 MiB):")
    for name in commands:
        print(f"  {name:20} {median(walls[name]) * 1e3:6.2f} ms   peak RSS"
              f" {median(peaks[name]) / 1024:5.1f} MiB")


def memory(args, work):
    """Peak memory on inputs made to take it: /dev/zero on standard input
    (it never ends; stopped after 10 s), a header and then /dev/zero, a line
    of 3 GB, and 64 KiB lines that all fail; at 2 and 16 threads."""
    header = "sample\\tz_score\\tff_lower\\tff_upper\\tcv\\tprior_n\\n"
    long_lines = os.path.join(work, "long-lines.tsv")
    with open(long_lines, "w") as f:
        f.write("sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\t"
                "ff_lower\tff_upper\tcv\n")
        ages = "\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
        for i in range(1500):
            f.write("S" * 65000 + "\tT21" + ages)          # the sample echoed in the output
            f.write("s\t" + "T" * 65000 + ages)            # the table echoed, and its status
            f.write("s\tT21\t12\t0\t35\t0\t" + "-" * 65000 + "\t2\t30\t0.5\n")
        f.writelines("x\tT9\t1\t" + "-" * 255 + "\t1\n" for _ in range(200000))
    batch = args.batch
    cases = [
        ("/dev/zero on standard input, 10 s", f"timeout 10 {batch} --threads {{t}} </dev/zero"),
        ("a header, then /dev/zero, 10 s",
         f"(printf '{header}'; cat /dev/zero) | timeout 10 {batch} --threads {{t}}"),
        ("a header, then a line of 3 GB",
         f"(printf '{header}'; head -c 3000000000 /dev/zero | tr '\\0' x; printf '\\na\\t4\\t2\\t30\\t0.5\\t200\\n')"
         f" | {batch} --threads {{t}}"),
        ("64 KiB lines that fail, to a file",
         f"{batch} --tables {args.tables} --threads {{t}} -o {work}/long-out.tsv {long_lines}"),
    ]
    print("\npeak memory on inputs made to take it (limit 20 MiB):")
    for title, command in cases:
        for t in (2, 16):
            _, rss, code, _ = run_child(["sh", "-c", command.format(t=t) + " >/dev/null 2>&1"],
                                        work)
            verdict = "ok" if rss < 20 * 1024 else "ABOVE THE LIMIT"
            print(f"  {title:36} --threads {t:<2}  peak RSS {rss / 1024:6.1f} MiB  {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--batch", help="the nipt_batch program")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--floor", help="the floor program (nipt_batch_floor)")
    parser.add_argument("--direct-floor", help="the direct floor (nipt_batch_direct_floor)")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the core both run on for the one-line comparison")
    parser.add_argument("--thread-counts", default="1,2,4,8",
                        help="thread counts timed against the floor")
    parser.add_argument("--output-to", choices=["file", "stdout", "both"], default="both",
                        help="where the timed runs write")
    parser.add_argument("--pin", action="store_true",
                        help="pin each timed run to the least busy cores at its start")
    parser.add_argument("--no-reference", action="store_true",
                        help="leave out the NumPy/SciPy comparison")
    parser.add_argument("--tables", default=DEFAULT_TABLES)
    parser.add_argument("--reference", nargs=2, metavar=("IN", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.reference:
        reference(args.reference[0], args.reference[1], args.tables)
        return 0
    if not args.batch:
        parser.error("--batch is required")

    with tempfile.TemporaryDirectory(prefix="nipt-batch-bench-") as work:
        print(f"{args.lines} samples, best of {args.repeat}, nipt_batch --threads {args.threads}")
        one_sample(args, work)
        inputs = make_inputs(work, args.lines)
        if args.direct_floor:
            one_line(args, inputs, work)
        if args.floor:
            scaling(args, inputs, work)
            memory(args, work)
        for title, path in ([] if args.no_reference else inputs):
            batch_out = os.path.join(work, "batch.tsv")
            ref_out = os.path.join(work, "reference.tsv")
            batch_runs, ref_runs = [], []
            for _ in range(args.repeat):
                wall, rss, code, _ = run_child([args.batch, "--no-provenance", "--tables", args.tables,
                                                "--threads", str(args.threads),
                                                "-o", batch_out, path], work)
                if code != 0:
                    sys.exit(f"nipt_batch exited with {code}")
                batch_runs.append((wall, rss))
                wall, rss, code, printed = run_child([sys.executable, __file__, "--tables",
                                                      args.tables, "--reference", path, ref_out],
                                               work)
                if code != 0:
                    sys.exit(f"the reference exited with {code}")
                work_time, _, *phases = map(float, printed.split())
                ref_runs.append((work_time, wall, rss, phases))
            diff, other_n = compare(batch_out, ref_out)
            b_wall, b_rss = min(batch_runs)
            r_work, r_wall, r_rss, (r_read, r_compute, r_write) = min(ref_runs)
            print(f"\n{title}:")
            print(f"  nipt_batch         {b_wall:7.3f} s   peak RSS {b_rss / 1024:7.1f} MiB")
            print(f"  NumPy/SciPy        {r_work:7.3f} s   ({r_wall:.3f} s with interpreter and"
                  f" imports)   peak RSS {r_rss / 1024:7.1f} MiB")
            print(f"    of which loadtxt {r_read:.3f} s, model {r_compute:.3f} s,"
                  f" savetxt {r_write:.3f} s")
            print(f"  ratio              {r_work / b_wall:7.2f} x")
            print(f"  largest difference of Ptrisomy_p {diff:.4f} (3 decimals written);"
                  f" {other_n} lines with a prior tie rounded to another N")
            if diff > 0.0011 or other_n > args.lines // 50:
                sys.exit("the two disagree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
