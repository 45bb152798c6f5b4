"""The tables of cases that the C++, C and Python tests share, read from the files that the C
and C++ tests include (check/testing/check_cases.inc, text/testing/number_cases.inc).

Each line of such a file is a comment, blank, or one case in exactly the form that the file's
heading gives; any other line is an error, so that no case is left out unseen. C string literals
are read as C reads them (adjacent ones joined, a hexadecimal escape taking every hex digit after
it), values as C reads a double.
"""

import math
import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

LITERAL = r'"(?:[^"\\\n]|\\.)*"'
LITERALS = rf"((?:{LITERAL}\s*)+?)"
CHECK_CASE = re.compile(
    rf"^KALVOSH_CHECK_CASE\((\w+),\s*{LITERALS},\s*{LITERALS},\s*(\d+)\)\s*$")
NUMBER_CASE = re.compile(
    rf"^KALVOSH_NUMBER_CASE\((\w+),\s*(-?[0-9A-Za-z.+-]+),\s*(-?\d+),\s*({LITERAL})\)\s*$")
ESCAPES = {"\\": 0x5C, '"': 0x22, "'": 0x27, "?": 0x3F, "a": 0x07, "b": 0x08, "f": 0x0C,
           "n": 0x0A, "r": 0x0D, "t": 0x09, "v": 0x0B}


def c_bytes(literals):
    """The bytes of adjacent C string literals."""
    out = bytearray()
    for body in re.findall(r'"((?:[^"\\\n]|\\.)*)"', literals):
        i = 0
        while i < len(body):
            c = body[i]
            if c != "\\":
                out += c.encode("ascii")
                i += 1
                continue
            e = body[i + 1]
            if e in ESCAPES:
                out.append(ESCAPES[e])
                i += 2
            elif e in "01234567":
                digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
                out.append(int(digits, 8))
                i += 1 + len(digits)
            elif e == "x":
                digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
                if int(digits, 16) > 0xFF:
                    raise ValueError(f"hexadecimal escape \\x{digits} beyond a byte")
                out.append(int(digits, 16))
                i += 2 + len(digits)
            else:
                raise ValueError(f"escape \\{e} not read here")
    return bytes(out)


def c_double(text):
    """A double as written in the tables: a decimal or hexadecimal literal, INFINITY or NAN,
    each with or without a minus."""
    sign = -1.0 if text.startswith("-") else 1.0
    body = text.lstrip("-")
    if body == "INFINITY":
        return sign * math.inf
    if body == "NAN":
        return math.copysign(math.nan, sign)
    if body.lower().startswith("0x"):
        return sign * float.fromhex(body)
    return sign * float(body)


def read(relative, pattern, convert):
    cases = []
    path = os.path.join(ROOT, relative)
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, start=1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            match = pattern.match(line)
            if match is None:
                raise ValueError(f"{path}:{number}: not a case as this reader takes them: {line}")
            cases.append(convert(*match.groups()))
    if not cases:
        raise ValueError(f"{path}: no case")
    return cases


def check_cases():
    """(group, subject, mode, first_disallowed) of every shared case of the check."""
    return read("check/testing/check_cases.inc", CHECK_CASE,
                lambda group, subject, mode, at: (group, c_bytes(subject), c_bytes(mode), int(at)))


def number_cases():
    """(group, value, digits, text) of every shared case of the number texts."""
    return read("text/testing/number_cases.inc", NUMBER_CASE,
                lambda group, value, digits, text: (group, c_double(value), int(digits),
                                                    c_bytes(text).decode("ascii")))
