"""compute_frame(): nipt_batch's output for the same TSV, line for line."""

import io
import random
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import niptrisk
from conftest import TABLES_DIR, run_batch, without_place

HEADER = ["sample", "z_score", "ff_lower", "ff_upper", "cv", "prior_n", "table",
          "gest_weeks", "gest_days", "mat_years", "mat_months", "additional_risk"]

LINES = [  # every kind of line one TSV can hold
    ["A1", "4.0", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["A2", "4.0", "2", "30", "0.5", "", "T21", "12", "0", "35", "0", ""],
    ["A3", "3.5", "2", "30", "0.5", "", "T18", "13", "3", "37", "8", "1"],
    ["A4", "3.5", "2", "30", "0.5", "", "T13", "16", "0", "40", "0", ""],
    ["B1", "4,0", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["B2", "4.0", "2", "30", "0.5x", "200", "", "", "", "", "", ""],
    ["B3", "4.0", "2", "30", "0.5", "1:200", "", "", "", "", "", ""],
    ["B4", "", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["B5", "152", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["B6", "4.0", "2", "30", "0.5", "", "T21", "52", "0", "35", "0", ""],
    ["B7", "4.0", "2", "30", "0.5", "", "T22", "12", "0", "35", "0", ""],
    ["B8", "4.0", "2", "30", "0.5", "", "", "12", "0", "35", "0", ""],
    ["B9", "4.0", "2", "30", "0.5", "200", "T21", "12", "0", "35", "0", ""],
    ["C1", "4.0", "2", "30", "0.5", "200", "", "", "", "", "", "-0.5"],
    ["C2", "-0.0", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["M\u00fcller \u674e", "4.0", "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["D1", "4.0" + "0" * 70000, "2", "30", "0.5", "200", "", "", "", "", "", ""],
    ["D2", "4.0", "2", "30", "0.5", "200", "", "", "", "", "", "7" * 70000],
]


def tsv_of(header, lines):
    return "\n".join("\t".join(row) for row in [header] + lines) + "\n"


def batch_frame(tsv):
    """nipt_batch's output as a frame of texts."""
    code, out, _ = run_batch(tsv)
    assert code in (0, 1), out
    rows = [line.split("\t") for line in out.decode("utf-8").split("\n")[:-1]]
    frame = pd.DataFrame(rows[1:], columns=rows[0])
    frame["status"] = frame["status"].map(without_place)
    return frame


def text_frame(tsv):
    return pd.read_csv(io.StringIO(tsv), sep="\t", dtype=str, keep_default_na=False)


def assert_same(got, want):
    assert list(got.columns) == list(want.columns)
    assert len(got) == len(want)
    for column in want.columns:
        mismatch = [(i, g, w) for i, (g, w) in enumerate(zip(got[column], want[column]))
                    if g != w]
        assert not mismatch, f"{column}: {mismatch[:5]}"


@pytest.fixture(scope="module")
def tables():
    return niptrisk.Tables(TABLES_DIR)


def test_every_kind_of_line_as_nipt_batch_writes_it(tables):
    tsv = tsv_of(HEADER, LINES)
    got = niptrisk.compute_frame(text_frame(tsv), tables=tables)
    want = batch_frame(tsv)
    assert_same(got, want)
    status = list(got["status"])
    # the cases the lines stand for
    assert status[0] == status[1] == "ok"
    assert status[5] == "format error in datafield; Floating point division by zero"
    # an over-long line: its sample told only when its first bytes hold it
    assert status[16] == status[17] == "line longer than 65536 bytes"
    assert list(got["sample"][16:]) == ["", "D2"]
    assert got["posterior_p"][0] == "56.7195"
    assert all(isinstance(v, str) for column in got for v in got[column])


def test_the_frames_order_of_columns_and_its_index(tables):
    order = [HEADER[i] for i in (4, 0, 3, 2, 1, 11, 10, 9, 8, 7, 6, 5)]
    lines = [[row[HEADER.index(name)] for name in order] for row in LINES[:10]]
    tsv = tsv_of(order, lines)
    frame = text_frame(tsv)
    frame.index = [f"r{i}" for i in range(len(frame))]
    got = niptrisk.compute_frame(frame, tables=tables)
    assert list(got.index) == list(frame.index)
    assert_same(got.reset_index(drop=True), batch_frame(tsv))


def test_a_typed_prior_only_frame_without_tables():
    names = ["sample", "z_score", "ff_lower", "ff_upper", "cv", "prior_n"]
    tsv = tsv_of(names, [[r[HEADER.index(n)] for n in names] for r in LINES[:2] + LINES[4:6]])
    # no column table: no table is read, wherever this runs
    assert_same(niptrisk.compute_frame(text_frame(tsv)), batch_frame(tsv))


def rows_for_lines(status):
    """nipt_batch's status of a repeat in compute_frame's terms: its other
    line as the row it is from the frame's first (the header is line 1)."""
    head, sep, line = status.rpartition(", also line ")
    return f"{head}, also row {int(line) - 2}" if sep and line.isdigit() else status


def test_a_sample_given_twice_fails_all_its_rows_as_in_nipt_batch(tables):
    a1, a2 = LINES[0], LINES[1]
    a2_t18 = a2[:6] + ["T18"] + a2[7:]  # the same sample, another table: computed
    lines = [a2, a1, a2_t18, a2, a1, a1]
    tsv = tsv_of(HEADER, lines)
    frame = text_frame(tsv)
    frame.index = [f"r{i}" for i in range(len(frame))]
    got = niptrisk.compute_frame(frame, tables=tables, threads=3)
    want = batch_frame(tsv)
    want["status"] = want["status"].map(rows_for_lines)
    assert_same(got.reset_index(drop=True), want)
    assert list(got["status"]) == [
        "sample and table given 2 times in this run, also row 3",
        "sample and table given 3 times in this run, also row 4",
        "ok",
        "sample and table given 2 times in this run, also row 0",
        "sample and table given 3 times in this run, also row 1",
        "sample and table given 3 times in this run, also row 1"]
    assert list(got["sample"]) == ["A2", "A1", "A2", "A2", "A1", "A1"]
    assert got["posterior_p"][0] == got["posterior_p"][3] == ""
    # without a column table, the sample alone
    names = HEADER[:6]
    tsv = tsv_of(names, [r[:6] for r in (a1, LINES[4], a1)])
    got = niptrisk.compute_frame(text_frame(tsv))
    want = batch_frame(tsv)
    want["status"] = want["status"].map(rows_for_lines)
    assert_same(got, want)
    assert list(got["status"])[::2] == ["sample given 2 times in this run, also row 2",
                                        "sample given 2 times in this run, also row 0"]


def test_samples_given_twice_far_apart_in_a_large_frame(tables):
    # The rows are computed before the last one is read: a sample's other
    # row may come thousands of rows and several chunks later, in a chunk
    # another thread computed.
    lines = random_lines(30000, seed=7)
    for first, again in [(3, 29990), (4100, 4101), (12000, 25000), (12000, 8191)]:
        lines[again] = lines[first][:]
    lines[20000][0] = lines[0][0]  # the same sample, perhaps another table
    tsv = tsv_of(HEADER, lines)
    want = batch_frame(tsv)
    want["status"] = want["status"].map(rows_for_lines)
    for threads in (1, 4):
        got = niptrisk.compute_frame(text_frame(tsv), tables=tables, threads=threads)
        assert_same(got, want)
    status = list(got["status"])
    assert status[3].endswith("also row 29990") and status[29990].endswith("also row 3")
    assert status[8191].startswith("sample and table given 3 times")


def test_samples_given_twice_past_what_the_names_keep_in_memory(tables):
    # Past 131,072 names the repeat check sorts them to disk while several
    # threads add theirs: a repeat is still found whichever side of a spill
    # its rows are, the first one too.
    lines = random_lines(150000, seed=11)
    pairs = [(5, 149990), (70000, 140001), (131071, 131073)]
    for first, again in pairs:
        lines[again] = lines[first][:]
    tsv = tsv_of(HEADER, lines)
    want = batch_frame(tsv)
    want["status"] = want["status"].map(rows_for_lines)
    got = niptrisk.compute_frame(text_frame(tsv), tables=tables, threads=4)
    assert_same(got, want)
    status = list(got["status"])
    for first, again in pairs:
        assert status[first].endswith(f"also row {again}") and status[again].endswith(f"also row {first}")


def test_the_output_cells_are_str_whatever_the_input_cells_are(tables):
    # A str of a subclass (numpy's) or of characters beyond ASCII is the
    # same text in the output, but always a plain str.
    names = ["sample", "z_score", "ff_lower", "ff_upper", "cv", "prior_n"]
    lines = [["A\u00e9", "4.0", "2", "30", "0.5", "200"], ["B", "3.5", "2", "18", "0.45", "321"]]
    tsv = tsv_of(names, lines)
    frame = text_frame(tsv)
    for name in names[:4]:
        frame[name] = pd.Series([np.str_(v) for v in frame[name]], dtype=object)
    got = niptrisk.compute_frame(frame, tables=tables)
    assert_same(got, batch_frame(tsv))
    assert {type(v) for column in got for v in got[column]} == {str}


def test_no_reference_to_an_input_text_is_kept_or_lost(tables):
    # The output holds the frame's own str objects where it repeats their
    # texts: once the result is gone, or the call failed part of the way,
    # each has the references it had. One thread: more chunks than it keeps
    # at a time, each used again.
    lines = random_lines(24000, seed=5)
    tsv = tsv_of(HEADER, lines[:20000])
    frame = text_frame(tsv)
    failing = text_frame(tsv_of(HEADER, lines))
    failing.iloc[20000, 1] = "4\t0"  # refused when its chunk is read, after others were computed
    for df, error in [(frame, None), (failing, ValueError)]:
        cells = [df[name][row] for name in ("sample", "z_score", "cv", "prior_n")
                 for row in (0, 4095, 4096, 19999)]
        before = [sys.getrefcount(cell) for cell in cells]
        if error:
            with pytest.raises(error, match="row 20000, column z_score"):
                niptrisk.compute_frame(df, tables=tables, threads=1)
        else:
            got = niptrisk.compute_frame(df, tables=tables, threads=1)
            assert_same(got, batch_frame(tsv))
            assert all(now > then for now, then in zip([sys.getrefcount(cell) for cell in cells], before))
            del got
        assert [sys.getrefcount(cell) for cell in cells] == before


def random_lines(count, seed):
    rng = random.Random(seed)
    lines = []
    for i in range(count):
        row = [f"S{i:06d}", f"{rng.gauss(2, 3):.3f}", f"{rng.uniform(1, 8):.1f}",
               f"{rng.uniform(6, 30):.1f}", f"{rng.uniform(0.3, 0.9):.3f}", "", "",
               "", "", "", "", ""]
        if rng.random() < 0.5:
            row[5] = str(rng.randint(50, 3000))
        else:
            row[6:11] = [rng.choice(["T21", "T18", "T13"]), str(rng.randint(9, 22)),
                         str(rng.randint(0, 6)), str(rng.randint(25, 45)), str(rng.randint(0, 11))]
        if rng.random() < 0.02:
            row[rng.randint(1, 4)] = rng.choice(["", "x", "4,0", "0"])
        lines.append(row)
    return lines


@pytest.mark.parametrize("threads", [1, 3, 16])
def test_many_rows_across_chunks_and_threads(tables, threads):
    tsv = tsv_of(HEADER, random_lines(40000, seed=threads))
    assert_same(niptrisk.compute_frame(text_frame(tsv), tables=tables, threads=threads),
                batch_frame(tsv))


def test_a_frame_of_numbers_and_missing_values(tables):
    # Texts that are the repr() of their numbers: pandas' own dtypes give
    # the same lines, and an empty field is a missing value.
    names = ["sample", "z_score", "ff_lower", "ff_upper", "cv", "prior_n", "additional_risk"]
    lines = [["1", "4.0", "2", "30", "0.5", "200", ""],
             ["2", "3.25", "2", "18", "0.45", "321", "1.5"],
             ["3", "-1.0", "4", "4", "0.5", "200", ""],
             ["4", "6.0", "2", "30", "0.0", "250", "0.25"]]
    tsv = tsv_of(names, lines)
    frame = pd.read_csv(io.StringIO(tsv), sep="\t")
    assert [frame[n].dtype.kind for n in names] == ["i", "f", "i", "i", "f", "i", "f"]
    assert_same(niptrisk.compute_frame(frame, tables=tables), batch_frame(tsv))
    # missing values of every kind, in a column of objects
    frame["additional_risk"] = pd.Series([None, "1.5", pd.NA, np.nan], dtype=object)
    assert_same(niptrisk.compute_frame(frame), batch_frame(tsv))
    # pandas' nullable types
    frame["prior_n"] = frame["prior_n"].astype("Int64")
    frame["sample"] = frame["sample"].astype("string")
    assert_same(niptrisk.compute_frame(frame), batch_frame(tsv))


def test_an_empty_frame_has_the_output_columns():
    frame = pd.DataFrame({n: pd.Series([], dtype=object) for n in HEADER[:6]})
    got = niptrisk.compute_frame(frame)
    assert len(got) == 0
    assert list(got.columns) == list(batch_frame(tsv_of(HEADER[:6], [])).columns)


def sample_frame(**columns):
    base = {"sample": ["A"], "z_score": ["4.0"], "ff_lower": ["2"], "ff_upper": ["30"],
            "cv": ["0.5"], "prior_n": ["200"]}
    base.update(columns)
    return pd.DataFrame(base)


@pytest.mark.parametrize("frame, error, text", [
    (sample_frame(zscore=["4.0"]), ValueError, "unknown column 'zscore'"),
    (sample_frame().drop(columns=["cv"]), ValueError, "missing column 'cv'"),
    (pd.concat([sample_frame(), sample_frame()[["cv"]]], axis=1), ValueError, "'cv'"),
    (sample_frame().rename(columns={"cv": 5}), TypeError, "column names"),
    (sample_frame(z_score=["4\t0"]), ValueError, "row 0, column z_score: a TAB"),
    (sample_frame(sample=["A\nB"]), ValueError, "row 0, column sample"),
    (sample_frame(z_score=[True]), TypeError, "z_score"),
    (sample_frame(z_score=[float("inf")]), ValueError, "row 0, column z_score: inf"),
    (sample_frame(cv=np.array([0.5], dtype=np.float32)), TypeError, "cv"),
    (sample_frame(prior_n=[b"200"]), TypeError, "row 0, column prior_n"),
    (sample_frame(z_score=[1e300]), ValueError, "255"),
])
def test_frames_that_are_no_batch_input(frame, error, text):
    with pytest.raises(error, match=text.replace("\t", "\\t")):
        niptrisk.compute_frame(frame)


def test_refusals_of_the_call():
    with pytest.raises(TypeError):
        niptrisk.compute_frame({"sample": ["A"]})
    with pytest.raises(ValueError):
        niptrisk.compute_frame(sample_frame(), threads=0)
    with pytest.raises(TypeError):
        niptrisk.compute_frame(sample_frame(), threads="2")


def test_tables_from_the_current_directory(monkeypatch, tmp_path, tables):
    tsv = tsv_of(HEADER, LINES[:4])
    want = niptrisk.compute_frame(text_frame(tsv), tables=tables)
    monkeypatch.chdir(TABLES_DIR)
    assert_same(niptrisk.compute_frame(text_frame(tsv)), want)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(niptrisk.TableError, match="^File not found$"):
        niptrisk.compute_frame(text_frame(tsv))


def test_the_work_leaves_the_gil_to_other_threads(tables):
    frame = text_frame(tsv_of(HEADER, random_lines(200000, seed=3)))
    times = {}

    def work():
        times["start"] = time.monotonic()
        niptrisk.compute_frame(frame, tables=tables, threads=1)
        times["end"] = time.monotonic()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    start, end = times["start"], times["end"]
    margin = (end - start) / 10
    # This thread ran well inside the call, not only before and after it.
    assert any(start + margin < t < end - margin for t in ticks)


# ------------------------------------------------------------------ read_tsv

def test_read_tsv_keeps_every_text_as_nipt_batch_reads_it(tmp_path, tables):
    # A quoted number is a format error to nipt_batch; pandas.read_csv would
    # strip the quotes and compute it.
    tsv = tsv_of(HEADER, LINES[:4] + [["Q1", '"4.5"', "2", "30", "0.5", "200", "", "", "", "", "", ""],
                                      ["Q2", "4.0", "2", "30", "0.5", "200 ", "", "", "", "", "", ""]])
    path = tmp_path / "run.tsv"
    path.write_bytes(b"\xef\xbb\xbf" + tsv.replace("\n", "\n\n", 2).encode("utf-8"))
    frame = niptrisk.read_tsv(path)
    assert list(frame.columns) == HEADER
    assert list(frame["z_score"])[4] == '"4.5"'
    assert list(frame["prior_n"])[5] == "200 "
    got = niptrisk.compute_frame(frame, tables=tables)
    assert_same(got, batch_frame(tsv))
    assert list(got["status"])[4:] == ["format error in datafield"] * 2
    assert niptrisk.read_tsv(str(path)).equals(frame)


@pytest.mark.parametrize("data, why", [
    # cut off: "200" would be read as "20" and computed
    (b"sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4.0\t2\t30\t0.5\t20",
     "line 2: no line end: the file may be cut off"),
    (b"sample\tz_score\nA\t" + b"4" * 70000 + b"\n", "line 2: line longer than 65536 bytes"),
    (b"sample\tz_score\tcv\nA\t4.0\n", "line 2: too few fields (2 of 3)"),
    (b"sample\tz_score\nA\t4.0\t1\n", "line 2: too many fields (3 of 2)"),
    (b"", "is empty: no header line"),
    ("sample\tz_score\n".encode("utf-16"), "UTF-16"),
], ids=["cut off", "too long", "too few", "too many", "empty", "utf-16"])
def test_read_tsv_refuses_what_nipt_batch_would_not_compute(tmp_path, data, why):
    path = tmp_path / "run.tsv"
    path.write_bytes(data)
    with pytest.raises(niptrisk.InputError) as raised:
        niptrisk.read_tsv(path)
    assert str(raised.value).startswith(f"'{path}'") or f"'{path}'" in str(raised.value)
    assert why in str(raised.value)
    assert raised.value.filename == str(path)


# The header line: the first line, whatever it holds; its faults named as
# line 1's, the length first (the reading stops at the limit, as nipt_batch's).
READ_HEADER = b"sample\tz_score\tcv"
READ_LINE = b"A\t4.0\t0.5"


@pytest.mark.parametrize("data, header, rows", [
    (b"\xef\xbb\xbf" + READ_HEADER + b"\n" + READ_LINE + b"\n", ["sample", "z_score", "cv"], 1),
    (READ_HEADER + b"\r\n" + READ_LINE + b"\r\n", ["sample", "z_score", "cv"], 1),
    # names are texts: a name twice is for compute_frame to refuse
    (b"sample\tcv\tcv\nA\t0.5\t0.6\n", ["sample", "cv", "cv"], 1),
    (READ_HEADER + b"\n", ["sample", "z_score", "cv"], 0),
], ids=["byte order mark", "CR LF", "a name twice", "only the header"])
def test_read_tsv_header_accepted(tmp_path, data, header, rows):
    path = tmp_path / "run.tsv"
    path.write_bytes(data)
    got, lines = niptrisk._niptrisk._read_tsv(path)
    assert (got, len(lines)) == (header, rows)


@pytest.mark.parametrize("data, why", [
    (b"\n" + READ_HEADER + b"\n" + READ_LINE + b"\n", "line 2: too many fields (3 of 1)"),
    (READ_HEADER + b"\t" + b"x" * 70000 + b"\n" + READ_LINE + b"\n", "line 1: line longer than 65536 bytes"),
    (READ_HEADER + b"\t" + b"x" * 70000, "line 1: line longer than 65536 bytes"),
    (READ_HEADER, "line 1: no line end: the file may be cut off"),
], ids=["an empty header", "too long", "too long and cut off", "cut off"])
def test_read_tsv_header_refused(tmp_path, data, why):
    path = tmp_path / "run.tsv"
    path.write_bytes(data)
    with pytest.raises(niptrisk.InputError) as raised:
        niptrisk.read_tsv(path)
    assert str(raised.value) == f"'{path}' {why}"


def test_read_tsv_needs_a_regular_file(tmp_path):
    with pytest.raises(niptrisk.InputError):
        niptrisk.read_tsv(tmp_path)
    with pytest.raises(niptrisk.InputError):
        niptrisk.read_tsv(tmp_path / "missing.tsv")
