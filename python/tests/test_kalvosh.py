"""The Python module kalvosh: the cases that the C++ and C tests share, every kind of bytes-like
subject read where it lies, number texts of ints beyond a double, bad arguments, threads, and
the type stubs against the module."""

import array
import ast
import inspect
import math
import mmap
import os
import threading
import tracemalloc

import pytest

import kalvosh
import shared_cases

CHECK_CASES = shared_cases.check_cases()
NUMBER_CASES = shared_cases.number_cases()


def as_array(data):
    return array.array("B", data)


def as_mmap(data):
    area = mmap.mmap(-1, max(len(data), 1))
    area.write(data)
    # A view of exactly the data: the map itself is at least a byte long.
    return memoryview(area)[:len(data)]


# Each kind of bytes-like object that a subject or a mode may be.
KINDS = [bytes, bytearray, memoryview, as_array, as_mmap]


@pytest.mark.parametrize("kind", KINDS, ids=lambda kind: kind.__name__)
def test_shared_check_cases(kind):
    for group, subject, mode, at in CHECK_CASES:
        s, m = kind(subject), kind(mode)
        where = f"{group}: subject {subject!r}, mode {mode!r}"
        assert kalvosh.first_disallowed(s, m) == at, where
        assert kalvosh.check(s, m) == (-1 if at == 0 else 0), where
        compiled = kalvosh.CompiledMode(m)
        assert compiled.first_disallowed(s) == at, where
        assert compiled.check(s) == (-1 if at == 0 else 0), where


def test_shared_number_cases():
    for group, value, digits, text in NUMBER_CASES:
        assert kalvosh.number_text(value, digits) == text, f"{group}: {value!r}, {digits}"


def test_long_subjects_and_views_into_them():
    # Long enough to be checked with the interpreter's lock released.
    subject = bytearray(b"0123456789" * 100_000)
    assert kalvosh.check(subject, b"") == -1
    subject[777_777] = ord("x")
    assert kalvosh.first_disallowed(subject, b"") == 777_778
    assert kalvosh.CompiledMode(b"D").first_disallowed(subject) == 777_778
    # A view's positions count from the view's start.
    view = memoryview(subject)[777_000:]
    assert kalvosh.first_disallowed(view, b"D") == 778
    assert kalvosh.check(view[:777], b"D") == -1


def test_subjects_are_not_copied():
    subject = bytearray(b"5" * (4 << 20))
    compiled = kalvosh.CompiledMode(b"D")
    tracemalloc.start()
    try:
        assert kalvosh.check(subject, b"D") == -1
        assert kalvosh.check(memoryview(subject)[1:], b"D") == -1
        assert compiled.first_disallowed(subject) == 0
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 64 * 1024


def test_number_texts_of_ints_are_exact_beyond_a_double():
    # 10**23 is no double (1e23 is 99999999999999991611392) but an 80-bit long double holds it.
    assert kalvosh.number_text(10**23, 25) == " 1" + "0" * 23 + " "
    assert kalvosh.number_text(1e23, 25) == " 99999999999999991600000 "
    assert kalvosh.number_text(2**70, 25) == kalvosh.number_text(float(2**70), 25)
    assert kalvosh.number_text(10**400, 7) == " 1E+400 "
    assert kalvosh.number_text(-(10**400), 7) == "-1E+400 "
    assert kalvosh.number_text(-(2**63), 7) == "-9.223372E+18 "
    assert kalvosh.number_text(True, 7) == " 1 "
    with pytest.raises(OverflowError):
        kalvosh.number_text(10**5000, 7)


def test_digit_counts_at_their_ends():
    # Fewer than 1 are taken as 1; every count from 4967 on gives the same text.
    assert kalvosh.number_text(1234, -5) == kalvosh.number_text(1234, 1) == " 1E+3 "
    assert kalvosh.number_text(1234, -(10**30)) == " 1E+3 "
    third = 1 / 3
    assert kalvosh.number_text(third, 10**30) == kalvosh.number_text(third, 4967)
    assert kalvosh.number_text(5e-324, 10**9).startswith(" .")
    assert kalvosh.number_text(math.nan, 7) == " NAN "
    assert kalvosh.number_text(-math.inf, 7) == "-INF "


@pytest.mark.parametrize("call, error", [
    (lambda: kalvosh.check("0123", b"D"), "str"),
    (lambda: kalvosh.check(b"0123", "D"), "str"),
    (lambda: kalvosh.first_disallowed(1234, b"D"), "'int'"),
    (lambda: kalvosh.first_disallowed(None, b"D"), "'NoneType'"),
    (lambda: kalvosh.check(b"0123"), "2 arguments"),
    (lambda: kalvosh.check(b"0123", b"D", b""), "2 arguments"),
    (lambda: kalvosh.check(subject=b"0", mode=b"D"), "keyword"),
    (lambda: kalvosh.CompiledMode("D"), "str"),
    (lambda: kalvosh.CompiledMode(b"D", b"x"), "1 arguments"),
    (lambda: kalvosh.CompiledMode(mode=b"D"), "keyword"),
    (lambda: kalvosh.CompiledMode(b"D").check("12"), "str"),
    (lambda: kalvosh.number_text("1.5", 7), "str"),
    (lambda: kalvosh.number_text(b"1", 7), "bytes"),
    (lambda: kalvosh.number_text(None, 7), "NoneType"),
    (lambda: kalvosh.number_text(1.5, 7.0), "float"),
    (lambda: kalvosh.number_text(1.5, "7"), "str"),
    (lambda: kalvosh.number_text(1.5), "2 arguments"),
])
def test_wrong_arguments_are_type_errors(call, error):
    with pytest.raises(TypeError, match=error):
        call()


def test_views_that_are_no_plain_bytes():
    # A strided view is not one run of bytes: the buffer protocol refuses it.
    with pytest.raises(BufferError):
        kalvosh.check(memoryview(b"0123456789")[::2], b"D")
    # Other item sizes are read as their bytes.
    assert kalvosh.check(array.array("I", [0x30313233] * 4), b"D") == -1
    assert kalvosh.first_disallowed(array.array("H", [0x3031, 0x3132]), b"") == 0


def test_compiled_mode_as_an_object():
    compiled = kalvosh.CompiledMode(bytearray(b"R- "))
    assert compiled.mode == b"R- "
    assert repr(compiled) == "kalvosh.CompiledMode(b'R- ')"
    with pytest.raises(TypeError):
        class Derived(kalvosh.CompiledMode):  # noqa: F841 - not a base type
            pass


def test_threads_share_modes_and_subjects():
    long_subject = b"IVXivx" * 50_000 + b"1"
    short_subject = b"iivxiiii"
    shared_mode = kalvosh.CompiledMode(b"r")
    failures = []
    start = threading.Barrier(8)

    def work(seed):
        own_mode = kalvosh.CompiledMode(b"R" + bytes([seed]))
        start.wait()
        for _ in range(200):
            results = (kalvosh.first_disallowed(long_subject, b"r"),
                       shared_mode.first_disallowed(long_subject),
                       own_mode.first_disallowed(long_subject),
                       shared_mode.check(short_subject),
                       kalvosh.number_text(seed + 1.5, 7))
            if results != (len(long_subject), len(long_subject), len(long_subject), -1,
                           f" {seed + 1}.5 "):
                failures.append(results)
                return

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_the_stubs_name_what_the_module_has():
    stub = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kalvosh.pyi")
    with open(stub, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    stubbed = {node.name for node in tree.body
               if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {target.id for node in tree.body if isinstance(node, ast.AnnAssign)
                for target in [node.target]}
    public = {name for name in dir(kalvosh) if not name.startswith("_")} | {"__version__"}
    assert stubbed == public
    methods = {node.name for node in tree.body if isinstance(node, ast.ClassDef)
               for node in node.body if isinstance(node, ast.FunctionDef)}
    assert methods == {"__new__", "check", "first_disallowed", "mode"}
    assert str(inspect.signature(kalvosh.check)) == "(subject, mode, /)"
    assert str(inspect.signature(kalvosh.number_text)) == "(value, digits, /)"
    assert kalvosh.__version__.count(".") == 2
