"""What the window should show and write, computed a second way.

A small model of the calculator in Python doubles, written from the published
formulas and the file format, without any of the program's code. The end-to-end
tests take their expected record texts from here (or from the worked examples),
never from the window they drive.

A double carries 53 bits where the program works in 64, so the two can only
disagree when a value lies within a few units of its last bit from a rounding
tie. `fixed` refuses such values instead of guessing: a test whose inputs land
there must pick other inputs.
"""

from decimal import ROUND_HALF_UP, Decimal
import math

TITLE_LINE_END = " Post test risk of Trisomy in NIPT"
COLUMN_LINE = ("lower_limit upper_limit variation_coefficient a_priori_risk_p "
               "Observed_Z_score Ptrisomy_p table$ gest_age mat_age")

# How close (relative) to a rounding tie a double may come before its last
# bits could decide the text.
TIE_MARGIN = 1e-12


class TooCloseToTie(ValueError):
    pass


def _round_half_away(value, decimals):
    """Decimal text of `value` rounded half away from zero to `decimals`."""
    scaled = abs(value) * 10 ** decimals
    frac = scaled - math.floor(scaled)
    if abs(frac - 0.5) <= TIE_MARGIN * max(1.0, scaled):
        raise TooCloseToTie(f"{value!r} lies at a rounding tie at {decimals} decimals")
    quantum = Decimal(1).scaleb(-decimals)
    text = str(Decimal(abs(value)).quantize(quantum, rounding=ROUND_HALF_UP))
    return ("-" + text) if math.copysign(1.0, value) < 0 else text


def fixed(value, width, decimals):
    """The results file's number: fixed point, '.' always, right-aligned."""
    return _round_half_away(value, decimals).rjust(width)


def whole(value):
    """A field's whole-number text (precision 6, no decimals), for values
    below a million as the lookups give them."""
    text = _round_half_away(value, 0)
    if len(text.lstrip("-")) > 6:
        raise ValueError("exponent form not modelled")
    return "0" if text in ("-0", "0") else text


def percent4(value):
    """A percentage field's text (4 decimals), for values below 10000."""
    text = _round_half_away(value, 4)
    return text[1:] if text.startswith("-") and set(text[1:]) <= set("0.") else text


def normal_upper_tail(x):
    """Hart's approximation of the normal tail, as West (2005) prints it."""
    a = abs(x)
    if a > 37:
        c = 0.0
    else:
        g = math.exp((a * -0.5) * a)
        if a < 7.07106781186547:
            n = 0.0352624965998911
            for k in (0.700383064443688, 6.37396220353165, 33.912866078383,
                      112.079291497871, 221.213596169931, 220.206867912376):
                n = n * a + k
            d = 0.0883883476483184
            for k in (1.75566716318264, 16.064177579207, 86.7807322029461,
                      296.564248779674, 637.333633378831, 793.826512519948,
                      440.413735824752):
                d = d * a + k
            c = g * n / d
        else:
            t = a + 0.65
            for k in (4, 3, 2, 1):
                t = k / t + a
            c = (g / t) / 2.506628274631
    return c if x >= 0 else 1 - c


def compute(f1, f2, v, z, n, additional=None):
    """Compute with the given field values: (s1, s2, prior, posterior),
    prior and posterior as probabilities."""
    s1 = (f1 * 0.5) / v
    s2 = (f2 * 0.5) / v
    if s2 - s1 < 0.002:
        s1 -= 0.001
        s2 += 0.001
    w = s2 - s1
    p = 1 / n
    if additional is not None:
        p = additional / 100 + p
    likelihood = (normal_upper_tail(z - s2) - normal_upper_tail(z - s1)) / w
    euploid = math.exp((-z * z) / 2) * (1 - p) / math.sqrt(2 * math.pi)
    trisomy = likelihood * p
    return s1, s2, p, trisomy / (euploid + trisomy)


def record(f1, f2, v, z, n, table_caption, gest_age, mat_age, additional=None):
    """One results record line, CR LF included, as bytes."""
    s1, s2, p, posterior = compute(f1, f2, v, z, n, additional)
    fields = [fixed(s1, 6, 2), fixed(s2, 6, 2), fixed(v, 6, 3), fixed(p * 100, 6, 3),
              fixed(z, 6, 3), fixed(posterior * 100, 6, 3), table_caption,
              fixed(gest_age, 5, 1), fixed(mat_age, 6, 1)]
    return ("\t".join(fields) + "\r\n").encode("ascii")


def read_table(path, rows, cols):
    """A shipped table file as a list of rows: two header lines, then
    integers separated by TAB, in row-major order."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")[2:]
    tokens = [t for line in lines for t in line.split("\t") if t != ""]
    tokens = tokens[1:rows * cols]  # the corner is text
    cells = [0] + [int(t) for t in tokens]
    return [cells[r * cols:(r + 1) * cols] for r in range(rows)]


def lookup(table, weeks, days, years, months):
    """Bilinear interpolation of a prior risk, no extrapolation:
    (risk, gestational age, maternal age)."""
    gest = weeks + days / 7
    mat = years + months / 12
    cols = [c for c in range(1, len(table[0]) - 1)
            if table[0][c] <= gest <= table[0][c + 1]]
    rows = [r for r in range(1, len(table) - 1)
            if table[r][0] <= mat <= table[r + 1][0]]
    if not cols or not rows:
        raise ValueError("outside the table")
    c, r = cols[0], rows[0]
    fg = (gest - table[0][c]) / (table[0][c + 1] - table[0][c])
    fm = (mat - table[r][0]) / (table[r + 1][0] - table[r][0])
    lower = (1 - fg) * table[r][c] + table[r][c + 1] * fg
    upper = (1 - fg) * table[r + 1][c] + table[r + 1][c + 1] * fg
    return (1 - fm) * lower + fm * upper, gest, mat


def self_check():
    """The model against the published worked examples, so that a slip in it
    cannot pass for a fault in the program."""
    cases = [  # f1, f2, v, z, n, additional -> Edit5 text
        ((2, 30, 0.5, 4.0, 200, None), "56.7195"),
        ((2, 30, 0.5, 2.0, 200, None), "0.1659"),
        ((2, 30, 0.5, 4.0, 200, 1), "79.8851"),
        ((4, 4, 0.5, 4.0, 200, None), "93.7421"),
        ((4, 20, 1, 4.0, 500, None), "64.6543"),
    ]
    for args, shown in cases:
        got = percent4(compute(*args)[3] * 100)
        assert got == shown, f"model gives {got} for {args}, published {shown}"
    first = record(2, 30, 0.5, 4.0, 200, "Table used", 0.0, 0.0)
    assert first == (b"  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\t"
                     b"Table used\t  0.0\t   0.0\r\n"), first
    corner = [[0, 10, 12, 14], [30, 900, 1000, 1100], [35, 400, 450, 500],
              [40, 150, 170, 190]]
    for ages, shown in (((11, 2, 31, 6), "805"), ((13, 3, 37, 9), "320"),
                        ((12, 0, 35, 0), "450"), ((14, 0, 40, 0), "190")):
        got = whole(lookup(corner, *ages)[0])
        assert got == shown, f"model looks up {got} at {ages}, published {shown}"


self_check()
