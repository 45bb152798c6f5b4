#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ (run from anywhere).

Each seed is a case worth starting from: the report's own calls, the boundaries of the number
forms, and the writer's wrapping and scrolling at the edges. The fuzzers add what they find to
copies of these folders under build/, never here.
"""
import fractions
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- check_fuzzer: two bytes of mode length (little-endian), the subject's offset from a
# 64-byte boundary (bit 6: against the page after it, bit 7: the lead after the fuzzed bytes),
# the lead of allowed bytes (an index into the target's kLeads), the mode, the subject -----------

CHECK_LEADS = [0, 15, 16, 31, 32, 63, 64, 127, 128, 255, 256, 511, 512, 575, 1023, 1024, 65535,
               65536]


def check_seed(subject, mode, offset=0, lead=0):
    return struct.pack("<HBB", len(mode), offset, CHECK_LEADS.index(lead)) + mode + subject


REPORT_CASES = [
    (b"", b"D"), (b"", b".:/"), (b"0123456789", b"d"), (b"0123456789", b".:/"),
    (b"0.2.4.6.8", b""), (b"0.2.4.6.8", b"."), (b"0.2:4/6.8", b""), (b"0.2:4/6.8", b".:/"),
    (b"23456789", b"O"), (b"01234567", b"o"), (b"AbCdEfGh", b"H"), (b"89AbCdEf", b"h"),
    (b"IVX", b""), (b"IVX", b"R"), (b"I V X", b"R"), (b"i v x", b"r "),
    (b"iivxiiii", b"r"), (b" IVX-12 ", b"R- "),
]


def check_seeds():
    for i, (subject, mode) in enumerate(REPORT_CASES, 1):
        write("check_fuzzer", "report_case_%02d" % i, check_seed(subject, mode))
    every_byte = bytes(range(256))
    write("check_fuzzer", "long_mode_every_byte", check_seed(b"0123456789" * 8, b"x" + every_byte))
    write("check_fuzzer", "long_hex_subject", check_seed(b"0123456789abcdefABCDEF" * 5 + b"g", b"H"))
    write("check_fuzzer", "zero_bytes", check_seed(b"1\x002\x003" * 12, b"D\x00"))
    write("check_fuzzer", "cp437_first_byte", check_seed(b"\x84DDD123", b"\x84D"))
    write("check_fuzzer", "high_bytes_roman", check_seed(b"\xff" * 40 + b"V", b"R\xff"))
    # Refused bytes just past the lengths where the kernels change their way of reading, with
    # one-call modes of four extra characters and of five, and the text at odd offsets.
    write("check_fuzzer", "past_32_four_extras", check_seed(b"1x", b".:/-", 1, 31))
    write("check_fuzzer", "past_256_five_extras", check_seed(b"12x", b"D.:/-+", 63, 255))
    write("check_fuzzer", "past_512_high_set", check_seed(b"\xe9x", b"D\xe9", 7, 511))
    write("check_fuzzer", "past_64k_run", check_seed(b"9" * 64 + b"a", b"D", 33, 65536))
    write("check_fuzzer", "past_32_five_extras", check_seed(b"x", b"O.:/-+", 0, 32))
    write("check_fuzzer", "head_of_blocks", check_seed(b"1" * 9 + b"x", b"D.", 1 | 128, 511))
    write("check_fuzzer", "against_the_page", check_seed(b"\x80", b"D\x81", 64 | 5, 1023))
    # One-byte subjects, which the inline calls answer themselves: the mode letter, refused, and
    # the last of twenty extra characters.
    write("check_fuzzer", "one_byte_mode_letter", check_seed(b"d", b"d!#%&(*,.;=?[]_{}~\x80\xff"))
    write("check_fuzzer", "one_byte_last_extra", check_seed(b"\xff", b"d!#%&(*,.;=?[]_{}~\x80\xff"))
    # The one-call check's first look at 64 bytes, against the digit sets' tables of one member
    # per residue: a byte of a digit's residue in it (0x70 beside '0', 0x09 beside 'I'), and a
    # refused byte just past it, with four extra characters.
    write("check_fuzzer", "first_look_digit_residue", check_seed(b"0123456789p12", b"D"))
    write("check_fuzzer", "first_look_roman_residue", check_seed(b"IVX-+ .\x09", b"R-+ .", 3))
    write("check_fuzzer", "first_look_past_64_four_extras", check_seed(b"x", b"R-+ .", 5, 64))


# --- number_fuzzer: ten bytes of an x87 extended value, then the digit-count choice ----------

DIGIT_COUNTS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                0, 25, 100, 5000, 2**31 - 1]


def extended(value):
    """The x87 extended encoding of a float, an int or a Fraction, rounded to 64 bits."""
    if value == 0:
        return bytes(10)
    sign = 0x8000 if value < 0 else 0
    v = abs(fractions.Fraction(value))
    exponent = v.numerator.bit_length() - v.denominator.bit_length()
    while v >= fractions.Fraction(2) ** (exponent + 1):
        exponent += 1
    while v < fractions.Fraction(2) ** exponent:
        exponent -= 1
    significand = round(v / fractions.Fraction(2) ** (exponent - 63))
    if significand == 2**64:
        significand, exponent = 2**63, exponent + 1
    return struct.pack("<QH", significand, sign | (exponent + 16383))


def number_seed(encoded, n):
    return encoded + bytes([DIGIT_COUNTS.index(n)])


def number_seeds():
    F = fractions.Fraction
    values = [
        ("minus_one", -1, 7), ("zero", 0, 7), ("hundred", 100, 7), ("seven_digits", 1234567, 7),
        ("eight_digits", 10000000, 7), ("rounded_to_seven", 12345678, 7),
        ("int_max", 2147483647, 7), ("half", F(1, 2), 7), ("minus_half", F(-1, 2), 7),
        ("one_and_a_half", F(3, 2), 7), ("sixteenth", F(1, 16), 7),
        ("seven_after_point", F(1, 128), 7), ("eight_after_point", F(1, 256), 7),
        ("tie_to_even_one_digit", F(1, 4), 1), ("tie_odd_one_digit", F(7, 20), 1),
        ("carry_out", F(19999999, 2), 7), ("near_one", F(99999995, 10**8), 7),
        ("third_eighteen", F(1, 3), 18), ("two_to_70", 2**70, 25), ("two_to_70_21", 2**70, 21),
        ("tie_at_18th", F(1, 2**27), 18), ("tenth_many", F(1, 10), 100),
        ("large_exponent", F(10**300), 20), ("small_exponent", F(1, 10**300), 13),
    ]
    for name, value, n in values:
        if n not in DIGIT_COUNTS:
            n = 20
        write("number_fuzzer", name, number_seed(extended(value), n))
    ldbl_max = struct.pack("<QH", 2**64 - 1, 0x7FFE)
    true_min = struct.pack("<QH", 1, 0)
    least_normal = struct.pack("<QH", 2**63, 1)
    infinity = struct.pack("<QH", 2**63, 0x7FFF)
    nan = struct.pack("<QH", 3 << 62, 0x7FFF)
    write("number_fuzzer", "ldbl_max", number_seed(ldbl_max, 7))
    write("number_fuzzer", "true_min_plain", number_seed(true_min, 5000))
    write("number_fuzzer", "true_min", number_seed(true_min, 7))
    write("number_fuzzer", "least_normal", number_seed(least_normal, 18))
    write("number_fuzzer", "minus_infinity", number_seed(infinity[:9] + b"\xff", 7))
    write("number_fuzzer", "nan", number_seed(nan, 7))
    # The encodings that the x87 unit rejects (the integer bit clear under a nonzero exponent)
    # or never makes (set under a zero one).
    write("number_fuzzer", "unnormal", number_seed(struct.pack("<QH", 3 << 61, 0x3FFF), 7))
    write("number_fuzzer", "pseudo_infinity", number_seed(struct.pack("<QH", 0, 0xFFFF), 7))
    write("number_fuzzer", "pseudo_nan", number_seed(struct.pack("<QH", 1 << 62, 0x7FFF), 7))
    write("number_fuzzer", "pseudo_denormal",
          number_seed(struct.pack("<QH", 2**63 + 1, 0x8000), 18))


# --- writer_fuzzer: FuzzedDataProvider's layout ---------------------------------------------
#
# Integers come from the end of the input, last byte first, as many bytes as the range needs;
# texts come from the front. A seed is built as a list of both and laid out at the end.

class WriterSeed:
    def __init__(self, width, height, x, y, paint=b".", attribute=0x1E):
        self.front = bytearray()
        self.back = bytearray()  # in the order of consumption
        self.width, self.height = width, height
        self.integer(1, 600, width)
        self.integer(1, 12, height)
        self.back += paint
        self.back.append(attribute)
        self.integer(0, width - 1, x)
        self.integer(0, height - 1, y)
        self.back.append(0)  # the program's colours

    def integer(self, low, high, value):
        span = high - low
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        offset = value - low
        self.back += (offset).to_bytes(count, "big") if count else b""

    def text(self, data):
        self.integer(0, 9, 0)
        self.integer(0, 700, len(data))
        self.front += data
        return self

    def line_end(self):
        self.integer(0, 9, 4)
        return self

    def foreign_move(self, x, y):
        self.integer(0, 9, 6)
        self.integer(0, self.width - 1, x)
        self.integer(0, self.height - 1, y)
        return self

    def set_cursor(self, x, y):
        self.integer(0, 9, 7)
        self.integer(0, self.width - 1, x)
        self.integer(0, self.height - 1, y)
        return self

    def scroll(self):
        self.integer(0, 9, 8)
        return self

    def failing(self, info=False, write=False, scroll=False, cursor=False):
        self.integer(0, 9, 9)
        self.back.append(info | write << 1 | scroll << 2 | cursor << 3)
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def writer_seeds():
    title = b"KALVOSH%(2.0)  Check Character String for Digital Value  12-31-2024  23:59"
    report = WriterSeed(80, 12, 0, 0).text(title).line_end().text(b"-" * 74).line_end()
    report.line_end()
    for _ in range(12):
        report.text(b"KALVOSH%(' IVX-12 '  ,'R- ')=").text(b" 0 ").line_end()
    write("writer_fuzzer", "report", report.data())
    write("writer_fuzzer", "last_row_full_then_line_end",
          WriterSeed(10, 3, 0, 2).text(b"0123456789").line_end().data())
    write("writer_fuzzer", "last_row_full_then_text",
          WriterSeed(10, 3, 4, 2).text(b"abcdef").text(b"xyz").data())
    write("writer_fuzzer", "wide_row_pieces",
          WriterSeed(600, 4, 0, 0).text(bytes(range(256)) * 2 + b"#" * 188).data())
    write("writer_fuzzer", "piece_of_256", WriterSeed(300, 2, 0, 1).text(b"p" * 256).data())
    write("writer_fuzzer", "across_the_last_row",
          WriterSeed(7, 2, 3, 1).text(b"control \r\n\t\b\a\x00 bytes").line_end().data())
    write("writer_fuzzer", "one_cell",
          WriterSeed(1, 1, 0, 0).text(b"abc").line_end().text(b"d").data())
    write("writer_fuzzer", "foreign_move_while_pending",
          WriterSeed(5, 4, 0, 3).text(b"12345").foreign_move(2, 1).text(b"xy").line_end().data())
    write("writer_fuzzer", "failing_calls",
          WriterSeed(20, 5, 0, 4).text(b"a" * 25).failing(cursor=True).text(b"b" * 30)
          .failing(scroll=True, write=True).line_end().text(b"c" * 41)
          .failing(info=True).text(b"lost").line_end().failing().text(b"back").data())
    write("writer_fuzzer", "own_cursor_and_scroll",
          WriterSeed(30, 6, 0, 5).text(b"z" * 30).set_cursor(4, 2).text(b"here").scroll()
          .line_end().data())


if __name__ == "__main__":
    check_seeds()
    number_seeds()
    writer_seeds()
