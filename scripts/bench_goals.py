#!/usr/bin/env python3
"""Prints each speed goal's ratio from Google Benchmark JSON results, and whether it is met.

usage: bench_goals.py RESULT.json...

A ratio is the peer's time divided by ours (CPU time per iteration, the median of the
repetitions when there are several), so above 1 means faster than the peer. A goal whose
benchmarks did not run (a kernel this processor lacks, say) shows as not measured. Exits 1 when
a measured goal is missed.
"""
import json
import sys
from typing import NamedTuple


class Goal(NamedTuple):
    what: str
    ours: str  # benchmark names as Google Benchmark prints them
    peer: str
    at_least: float


# The goals, one line each. Add a goal here; the benchmark names may come from any of the
# benchmark programs.
GOALS = [
    Goal("check 64 B vs strspn", "BM_Check/64", "BM_Strspn/64", 1.0),
    Goal("check 64 KiB vs strspn", "BM_Check/65536", "BM_Strspn/65536", 3.0),
    Goal("check 64 KiB vs memchr", "BM_Check/65536", "BM_Memchr/65536", 0.5),
    Goal("check 16 MiB vs memchr", "BM_Check/16777216", "BM_Memchr/16777216", 0.9),
    Goal("mode H 64 KiB vs strspn", "BM_CheckHexadecimal/65536", "BM_StrspnHexadecimal/65536",
         8.0),
    Goal("AVX2 kernel 1 KiB vs previous kernel", "BM_ScanKernel/avx2/1024",
         "BM_ScanKernel/previous/1024", 2.0),
    Goal("AVX2 kernel 64 KiB vs previous kernel", "BM_ScanKernel/avx2/65536",
         "BM_ScanKernel/previous/65536", 2.0),
    Goal("AVX2 kernel 16 MiB vs previous kernel", "BM_ScanKernel/avx2/16777216",
         "BM_ScanKernel/previous/16777216", 2.0),
    Goal("portable kernel 64 KiB vs strspn", "BM_ScanKernel/portable/65536", "BM_Strspn/65536",
         1.0),
    Goal("report's 18 calls vs find_first_not_of", "BM_ReportCalls",
         "BM_ReportCallsFindFirstNotOf", 2.5),
    Goal("NumberTextTo(n = 7) vs to_chars, doubles", "BM_NumberTextTo7_Doubles",
         "BM_ToCharsGeneral7_Doubles", 1.5),
    Goal("NumberTextTo(n = 7) vs snprintf, doubles", "BM_NumberTextTo7_Doubles",
         "BM_SnprintfLG7_Doubles", 10.0),
    Goal("NumberTextTo(n = 7) vs to_chars, -1 and 0", "BM_NumberTextTo7_TruthValues",
         "BM_ToCharsGeneral7_TruthValues", 1.5),
    Goal("NumberTextTo(n = 7) vs snprintf, -1 and 0", "BM_NumberTextTo7_TruthValues",
         "BM_SnprintfLG7_TruthValues", 10.0),
]


def cpu_times(paths):
    """CPU time per iteration by benchmark name, medians preferred over single runs."""
    single, median = {}, {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # a program whose benchmarks were all filtered out
        results = json.loads(text)
        for b in results.get("benchmarks", []):
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    median[name] = b["cpu_time"]
            else:
                single.setdefault(name, b["cpu_time"])
    return {**single, **median}


def main(paths):
    times = cpu_times(paths)
    missed = 0
    width = max(len(g.what) for g in GOALS)
    for g in GOALS:
        absent = [name for name in (g.ours, g.peer) if name not in times]
        if absent:
            print(f"{g.what:<{width}}  not measured (no {absent[0]})")
            continue
        ratio = times[g.peer] / times[g.ours]
        met = ratio >= g.at_least
        missed += not met
        print(f"{g.what:<{width}}  {ratio:6.2f}x  (goal {g.at_least:g}x)  "
              f"{'met' if met else 'NOT MET'}")
    return 1 if missed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
