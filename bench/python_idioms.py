#!/usr/bin/env python3
"""The Python module's check against the idioms that a Python user writes for it, on subjects of
16 B, 1 KiB and 1 MiB of decimal digits (which every contestant reads to the end) with the
mode b".:/": re.fullmatch of a compiled pattern, bytes.isdigit, bytes.translate deleting the
allowed bytes, and a set of the subject's bytes against the allowed set; beside them
CompiledMode.check. The contestants take turns, a batch of about 2 ms each per round, and each
one's time per call is the median of its rounds. With --cxx-benchmark, the C++ library's
FirstDisallowed on 1 MiB from Google Benchmark (bench/c_interface_benchmark), before the rounds
and after them, for the ratio of the module's speed to the library's.

Goals: check at least 5 times as fast as the fastest idiom at 1 KiB, and within 1.2 times the
C++ library's time at 1 MiB.

usage: python_idioms.py [--module-dir DIR] [--rounds N] [--cxx-benchmark PATH]
  --module-dir   where kalvosh.abi3.so is (build/ci/python), unless it is installed
  --rounds       rounds per size (default 60)
"""

import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import timeit

SIZES = [("16 B", 16), ("1 KiB", 1024), ("1 MiB", 1 << 20)]
MODE = b".:/"
ALLOWED = b"0123456789.:/"


def contestants(kalvosh):
    """Each contestant as a statement on the subject s, as a user writes it, and the names it
    uses."""
    names = {
        "check": kalvosh.check,
        "compiled": kalvosh.CompiledMode(MODE),
        "pattern": re.compile(rb"[0-9.:/]*"),
        "allowed_bytes": ALLOWED,
        "allowed_set": frozenset(ALLOWED),
    }
    return names, [
        ("kalvosh.check", "check(s, b'.:/')"),
        ("CompiledMode.check", "compiled.check(s)"),
        ("re.fullmatch", "pattern.fullmatch(s)"),
        ("bytes.isdigit", "s.isdigit()"),
        ("not translate", "not s.translate(None, allowed_bytes)"),
        ("set <= allowed", "set(s) <= allowed_set"),
    ]


def batch_size(timer):
    count = 1
    while True:
        took = timer.timeit(count)
        if took >= 0.5e-3 or count >= 1 << 24:
            return max(1, int(count * 2e-3 / max(took, 1e-9)))
        count *= 2


def measure(kalvosh, subject, rounds):
    """Each contestant's median time per call, in nanoseconds."""
    names, entries = contestants(kalvosh)
    names = dict(names, s=subject)
    for name, statement in entries:
        assert eval(statement, names), f"{name} refuses the subject"  # pylint: disable=eval-used
    timers = [timeit.Timer(statement, globals=names) for _, statement in entries]
    counts = [batch_size(timer) for timer in timers]
    times = [[] for _ in entries]
    for round_ in range(rounds):
        order = list(range(len(entries)))
        if round_ % 2:
            order.reverse()
        for i in order:
            times[i].append(timers[i].timeit(counts[i]) * 1e9 / counts[i])
    return [(name, statistics.median(t)) for (name, _), t in zip(entries, times)]


def cxx_time(benchmark):
    """The C++ library's FirstDisallowed on 1 MiB, ns per call: the median of 9 repetitions."""
    done = subprocess.run(
        [benchmark, "--benchmark_filter=BM_CppFirstDisallowed/1048576$",
         "--benchmark_repetitions=9", "--benchmark_min_time=0.1", "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, text=True)
    runs = [b["real_time"] for b in json.loads(done.stdout)["benchmarks"]
            if b.get("run_type") == "iteration"]
    return statistics.median(runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir")
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--cxx-benchmark")
    args = parser.parse_args()
    if args.module_dir:
        sys.path.insert(0, args.module_dir)
    import kalvosh  # pylint: disable=import-outside-toplevel

    with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
        model = next((line.split(":", 1)[1].strip() for line in f
                      if line.startswith("model name")), "unknown")
    print(f"processor: {model}, {os.cpu_count()} cores, load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"Python {sys.version.split()[0]}, kalvosh {kalvosh.__version__} "
          f"({kalvosh.__file__})")
    # The C++ library's time is taken before the Python rounds and after them, so that a change
    # in the machine's load between them weighs on both sides.
    cxx_before = cxx_time(args.cxx_benchmark) if args.cxx_benchmark else None
    rng = random.Random(27)
    results = {}
    for label, size in SIZES:
        subject = bytes(rng.choice(b"0123456789") for _ in range(size))
        timed = measure(kalvosh, subject, args.rounds)
        results[label] = dict(timed)
        check = results[label]["kalvosh.check"]
        print(f"\n{label}: ns per call (the check's speed-up over each)")
        for name, ns in timed:
            print(f"  {name:20} {ns:12.1f}  {ns / check:8.1f}x")
    fastest_idiom = min(ns for name, ns in results["1 KiB"].items()
                        if not name.startswith(("kalvosh", "CompiledMode")))
    speedup = fastest_idiom / results["1 KiB"]["kalvosh.check"]
    print(f"\ncheck at 1 KiB against the fastest idiom: {speedup:.1f}x (goal 5x: "
          f"{'met' if speedup >= 5 else 'MISSED'})")
    if args.cxx_benchmark:
        cxx = statistics.mean([cxx_before, cxx_time(args.cxx_benchmark)])
        ratio = results["1 MiB"]["kalvosh.check"] / cxx
        print(f"check at 1 MiB: {results['1 MiB']['kalvosh.check']:.0f} ns, the C++ library's "
              f"FirstDisallowed {cxx:.0f} ns: {ratio:.2f}x its time (goal 1.2x: "
              f"{'met' if ratio <= 1.2 else 'MISSED'})")


if __name__ == "__main__":
    main()
