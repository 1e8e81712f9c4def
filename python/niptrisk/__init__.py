"""The window's post-test risk of trisomy after NIPT, for Python pipelines.

Every text this module gives is the one the window would show or write into
its results file for the same inputs, to the byte: it runs the window's own
actions (the prior-risk buttons and Compute) through the code nipt_batch
runs, on texts as they would be typed.

    >>> import niptrisk
    >>> r = niptrisk.compute(z_score="4.0", ff_lower="2", ff_upper="30",
    ...                      cv="0.5", prior_n="200")
    >>> r.risk_used_1_in_n, r.risk_used_p, r.posterior_p
    ('200', '0.5000', '56.7195')

compute()        one sample; raises ComputeError for anything the window
                 would answer with a message or an error
Tables(dir)      the three prior-risk tables, loaded as at start-up;
                 Tables.lookup() gives the prior a prior-risk button writes
compute_frame()  a pandas DataFrame in nipt_batch's input columns to one in
                 its output columns, line for line as nipt_batch writes them
read_tsv(path)   a batch input file as such a DataFrame, by nipt_batch's own
                 line rules (every field as text, quotes included)

Argument values: a str is taken as typed text, through the window's own
rules ("4,0" is a format error); an int or a float is first written as the
digits of repr() (0.45 is "0.45", 4.0 is "4.0", 1e-05 is "0.00001").
"""

from . import _niptrisk
from ._errors import ComputeError, InputError, TableError
from ._niptrisk import Result, Tables, _OUTPUT_COLUMNS, _compute_frame, _read_tsv

__all__ = ["ComputeError", "InputError", "Result", "TableError", "Tables", "compute",
           "compute_frame", "read_tsv", "__version__"]

__version__ = _niptrisk._VERSION


def compute(*, z_score, ff_lower, ff_upper, cv, prior_n=None, additional_risk=None,
            table=None, tables=None, gest_weeks=None, gest_days=None, mat_years=None,
            mat_months=None, egg_donor_years=None, egg_donor_months=None, pregnancy=None,
            z_cutoff="3", high_risk_percent="1"):
    return _niptrisk.compute(
        z_score=z_score, ff_lower=ff_lower, ff_upper=ff_upper, cv=cv, prior_n=prior_n,
        additional_risk=additional_risk, table=table, tables=tables, gest_weeks=gest_weeks,
        gest_days=gest_days, mat_years=mat_years, mat_months=mat_months,
        egg_donor_years=egg_donor_years, egg_donor_months=egg_donor_months, pregnancy=pregnancy,
        z_cutoff=z_cutoff, high_risk_percent=high_risk_percent)


# The extension's text, but for its first line: the signature is this one's.
compute.__doc__ = _niptrisk.compute.__doc__.split("\n", 2)[2]


def read_tsv(path):
    """A batch input file as a pandas DataFrame, read by nipt_batch's own
    line rules, for compute_frame.

    Every cell is the text of its field, exactly: quotes, spaces and all
    ("4.5" with its quotes is the text nipt_batch calls a format error). A
    UTF-8 byte order mark is skipped; empty lines after the header are
    skipped, as nipt_batch skips them. Raises InputError, naming the file
    (and the line), for a file that cannot be read, UTF-16 text, no header
    line, a line longer than 65536 bytes, a last line without its line end
    (a file cut off: its last number may be cut short) or a line with
    another number of fields than the header.

    Needs pandas, imported only here.
    """
    try:
        import pandas as pd
    except ImportError as e:
        raise ImportError("read_tsv needs pandas (Debian: python3-pandas)") from e
    header, lines = _read_tsv(path)
    return pd.DataFrame(lines, columns=header, dtype=object)


def compute_frame(df, *, tables=None, threads=2, z_cutoff="3", high_risk_percent="1"):
    """nipt_batch on a pandas DataFrame: its output, line for line.

    df       a DataFrame in the columns of nipt_batch's input: sample,
             z_score, ff_lower, ff_upper, cv, and prior_n or table with
             gest_weeks, gest_days, mat_years and mat_months (both, filled
             line by line), additional_risk optional; in any order. An
             unknown, repeated or missing column raises ValueError with
             nipt_batch's text.
    tables   the Tables for the lines with a table; None reads the current
             directory's, as nipt_batch does without --tables (only when the
             frame has a column table).
    threads  how many threads compute, 1 to 16 (nipt_batch's --threads).
    z_cutoff the rule of the "discordant:" flag, as the settings' [flags]
             z_cutoff: a line whose Z is at or above it with a posterior below
             high_risk_percent is flagged; a plain decimal, 3 as in nipt_batch
    high_risk_percent the review threshold in percent, as [report]
             high_risk_percent; 1 as in nipt_batch

    Each cell is the text of its TSV field: a str as it is (its UTF-8
    bytes, as nipt_batch reads a file), an int or a float as the digits of
    repr(), a missing value (None, NaN, pd.NA) as an empty field. A cell
    holding a TAB, CR or LF, a bool, an infinity or a value of another type
    raises, naming its row (counted from 0) and column. To keep the texts
    exactly as a file holds them, read it with ``read_tsv(path)``, not
    pandas.read_csv, which strips quotes and computes a cut-off last line.

    Gives a DataFrame with the input's index and nipt_batch's 21 output
    columns (sample, chromosome, z_score, ..., posterior_p, status, flags),
    every cell a str, each row the line nipt_batch writes for that input
    line, byte for byte: a line that failed has empty value columns and the
    window's texts in status. Nothing is raised for a failed line. As in
    nipt_batch, no row of a sample given more than once (the same sample
    and table) is computed, the first one neither; each names another by
    its position from 0: "sample and table given 2 times in this run, also
    row 1", where nipt_batch names its line.

    The work runs without the GIL. Needs pandas, imported only here.
    """
    try:
        import pandas as pd
    except ImportError as e:
        raise ImportError("compute_frame needs pandas (Debian: python3-pandas)") from e
    import numpy as np

    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"df: expected a pandas DataFrame, not {type(df).__name__}")
    names, values = [], []
    for position, name in enumerate(df.columns):
        if not isinstance(name, str):
            raise TypeError(f"column names: expected str, not {type(name).__name__} ({name!r})")
        column = df.iloc[:, position]
        array = column.to_numpy()
        if array.dtype.kind in "iu":
            array = array.astype(np.int64 if array.dtype.kind == "i" else np.uint64, copy=False)
        elif array.dtype.kind in "USOc":
            array = column.to_numpy(dtype=object)
        names.append(name)
        values.append(array)
    # None and NaN are missing values too.
    columns = _compute_frame(names, values, [pd.NA, pd.NaT], tables, threads, z_cutoff,
                             high_risk_percent)
    return pd.DataFrame(dict(zip(_OUTPUT_COLUMNS, columns)), index=df.index, copy=False)
