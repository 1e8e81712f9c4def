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

compute()       one sample; raises ComputeError for anything the window
                would answer with a message or an error
Tables(dir)     the three prior-risk tables, loaded as at start-up
compute_frame() a pandas DataFrame in nipt_batch's input columns to one in
                its output columns, line for line as nipt_batch writes them

Argument values: a str is taken as typed text, through the window's own
rules ("4,0" is a format error); an int or a float is first written as the
digits of repr() (0.45 is "0.45", 4.0 is "4.0", 1e-05 is "0.00001").
"""

from ._errors import ComputeError, TableError
from ._niptrisk import Tables

__all__ = ["ComputeError", "TableError", "Tables"]
