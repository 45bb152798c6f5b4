#!/usr/bin/env python3
"""The native program beside a static C program on a real terminal: both run in turn in a tmux
pane, their output to the pane, and the wall time of each run (from fork to the end of wait) and
its peak memory (the maximum resident set size that wait4 reports) are collected. Prints the
medians and the ratios against the goals (at most 1.1x the time and 1.25x the memory) and exits
with 1 when one is missed.

Usage: bench-terminal.py KALVOSH C_PROGRAM [RUNS]   (needs tmux; RUNS per program, default 400)

"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

GOALS = {"wall time": 1.1, "peak memory": 1.25}


# The driver in the pane: a small static C program, so that what a child holds between fork
# and exec (counted in its peak memory) is far below what either program needs.
DRIVER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  FILE* out = fopen(argv[1], "w");
  const int runs = atoi(argv[2]), n = argc - 3;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < n; ++k) {
      const int i = r % 2 == 0 ? k : n - 1 - k; /* the order turned each round */
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      const pid_t pid = fork();
      if (pid == 0) {
        execl(argv[3 + i], argv[3 + i], (char*)0);
        _exit(127);
      }
      int status = 0;
      struct rusage usage;
      wait4(pid, &status, 0, &usage);
      clock_gettime(CLOCK_MONOTONIC, &b);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      fprintf(out, "%d %.9f %ld\n", i, (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
              usage.ru_maxrss);
    }
  }
  return fclose(out) == 0 ? 0 : 1;
}
"""


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("skipped: tmux not found")
        return 0
    ours, theirs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    work = tempfile.mkdtemp()
    with open(os.path.join(work, "drive.c"), "w") as f:
        f.write(DRIVER)
    driver = os.path.join(work, "drive")
    subprocess.run(["cc", "-O2", "-static", "-o", driver, os.path.join(work, "drive.c")],
                   check=True)
    out = os.path.join(work, "readings.txt")
    socket = os.path.join(work, "tmux")
    command = "%s %s %d %s %s; tmux -S %s wait-for -S done" % (driver, out, runs, ours, theirs,
                                                               socket)
    subprocess.run(["tmux", "-S", socket, "new-session", "-d", "-x", "100", "-y", "40", command],
                   check=True)
    subprocess.run(["tmux", "-S", socket, "wait-for", "done"], check=True)
    subprocess.run(["tmux", "-S", socket, "kill-server"], stderr=subprocess.DEVNULL)
    readings = {ours: {"seconds": [], "kib": []}, theirs: {"seconds": [], "kib": []}}
    with open(out) as f:
        for line in f:
            which, seconds, kib = line.split()
            program = (ours, theirs)[int(which)]
            readings[program]["seconds"].append(float(seconds))
            readings[program]["kib"].append(int(kib))
    shutil.rmtree(work, ignore_errors=True)
    if len(readings[ours]["seconds"]) < runs:
        print("the driver stopped early: a program failed in the pane")
        return 1
    missed = 0
    for what, key, scale, unit in (("wall time", "seconds", 1e3, "ms"),
                                   ("peak memory", "kib", 1, "KiB")):
        mine = statistics.median(readings[ours][key]) * scale
        peer = statistics.median(readings[theirs][key]) * scale
        ratio = mine / peer
        met = ratio <= GOALS[what]
        missed += not met
        print("on a terminal (tmux pane), %s, median of %d runs: kalvosh %.3f %s, static C "
              "program %.3f %s: %.2fx, goal at most %.2fx: %s"
              % (what, runs, mine, unit, peer, unit, ratio, GOALS[what],
                 "met" if met else "NOT MET"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
