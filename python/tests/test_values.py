"""Argument values: the text each Python value puts into a field."""

import decimal
import fractions
import random
import struct

import numpy as np
import pytest

from niptrisk._niptrisk import _field_text


@pytest.mark.parametrize("value, text", [
    # str: as typed, each character one byte, as the window holds it
    ("4.0", b"4.0"), ("4,0", b"4,0"), ("", b""), (" 12 ", b" 12 "), ("1:200", b"1:200"),
    ("\u00e4", b"\xe4"), ("\u674e", b"?"), ("\U0001F600x", b"?x"),
    # int: its digits
    (0, b"0"), (200, b"200"), (-7, b"-7"), (10**30, b"1" + b"0" * 30),
    (np.int64(35), b"35"), (np.uint8(12), b"12"),
    # float: repr()'s digits, never an exponent
    (0.45, b"0.45"), (4.0, b"4.0"), (-0.0, b"-0.0"), (0.1 + 0.2, b"0.30000000000000004"),
    (1e-05, b"0.00001"), (-2.5e-05, b"-0.000025"), (1.5e-07, b"0.00000015"),
    (1e16, b"10000000000000000.0"), (1.2345e20, b"123450000000000000000.0"),
    (123456789012345.6, b"123456789012345.6"), (np.float64(0.45), b"0.45"),
    # the longest a field holds: 255 characters
    (1e252, b"1" + b"0" * 252 + b".0"), (10**254, b"1" + b"0" * 254),
])
def test_the_text_of_a_value(value, text):
    assert _field_text(value) == text


def test_str_as_a_file_holds_it():
    assert _field_text("\u00e4\u674e", utf8=True) == "\u00e4\u674e".encode("utf-8")


def test_floats_keep_every_digit_of_repr():
    rng = random.Random(15)
    for _ in range(20000):
        # doubles of every magnitude a field can hold, both signs
        bits = rng.getrandbits(64)
        value = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if not 1e-200 < abs(value) < 1e200:  # NaN and infinities included
            continue
        text = _field_text(value).decode("ascii")
        assert "e" not in text and float(text) == value
        digits = repr(value).split("e")[0].replace("-", "").replace(".", "").strip("0")
        assert text.replace("-", "").replace(".", "").strip("0") == digits


@pytest.mark.parametrize("value, error", [
    (True, TypeError), (False, TypeError), (np.True_, TypeError),
    (float("nan"), ValueError), (float("inf"), ValueError), (float("-inf"), ValueError),
    (1e253, ValueError), (-5e-324, ValueError), (10**255, ValueError),
    (None, TypeError), ([4.0], TypeError), (b"4.0", TypeError),
    (decimal.Decimal("4.0"), TypeError), (fractions.Fraction(1, 2), TypeError),
    (np.float32(0.45), TypeError), (1 + 2j, TypeError),
])
def test_values_no_one_would_type_are_refused(value, error):
    with pytest.raises(error, match="^z_score: "):
        _field_text(value, "z_score")
