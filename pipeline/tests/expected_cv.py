"""The variation coefficient 100 * Stdev / Median as the program must give it,
computed a second way: exact rational arithmetic, each step rounded to a
64-bit significand (nearest, ties to even), then the shortest decimal text
that rounds back to the same value. Prints one line per argument pair.

    python3 expected_cv.py 0.0006189684400650153 0.2501301523467464
"""

from fractions import Fraction
import sys


def round64(x):
    """x rounded to the nearest value with a 64-bit significand."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = 0
    while x >= 2 ** 64:
        x /= 2
        e += 1
    while x < 2 ** 63:
        x *= 2
        e -= 1
    whole = x.numerator // x.denominator
    rest = x - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2):
        whole += 1
    return sign * Fraction(whole) * Fraction(2) ** e


def shortest(value):
    for digits in range(1, 40):
        # value rounded to `digits` significant digits, half up
        exponent = 0
        v = abs(value)
        while v >= 10 ** digits:
            v /= 10
            exponent += 1
        while v < 10 ** (digits - 1):
            v *= 10
            exponent -= 1
        n = int(v + Fraction(1, 2))
        candidate = Fraction(n) * Fraction(10) ** exponent
        if round64(candidate) == value:
            if exponent >= 0:
                return str(n * 10 ** exponent)
            text = str(n).rjust(-exponent + 1, "0")
            text = text[:exponent] + "." + text[exponent:]
            return text.rstrip("0").rstrip(".")
    raise ValueError("no text")


args = sys.argv[1:]
for stdev, median in zip(args[0::2], args[1::2]):
    s = round64(Fraction(stdev))
    m = round64(Fraction(median))
    print(stdev, median, shortest(round64(round64(100 * s) / m)))
