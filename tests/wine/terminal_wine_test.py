#!/usr/bin/env python3
"""kalvosh.exe under Wine on a real terminal (tmux).

Usage: terminal_wine_test.py PROGRAM WINE_RUN [WINE_RUN_OPTION...]

WINE_RUN is tests/wine/wine-run.sh with the build's --arch and --prefix. Started on a terminal,
a program gets a console from Wine that the terminal shows. The program runs in tmux panes of
the default size and of 32 columns (where every case line ends exactly at the right edge and
the screen scrolls), with arguments, with standard output redirected to a file and with both
outputs redirected; what tmux shows must be the report (nothing at all with both outputs
redirected), the files must stay empty, the exit code must be 0 and the terminal's settings as
they were. Exits 77 (skipped) without tmux, or where wine-run.sh cannot
run the build's programs.

The panes are driven as in the native program's terminal tests (tests/e2e/terminal_test.py),
with two differences: Wine's console leaves the blanks at the ends of rows to the terminal, so
trailing blanks do not count; and the screen is read only once tmux has taken in everything
written to the terminal before the program ended (as every pane's is: terminal_test.Run).
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import terminal_test as e2e  # noqa: E402

SKIPPED = 77


def report_run(tmux, work, command, name, width=80, height=25, report=True):
    """Runs `command` in a new pane, which must then show the report (or, without `report`,
    nothing); the digits of the title's date and time, where the title is still on the screen.
    Wine's console host writes each change to the terminal before the program's console call
    returns, so all of it is written by the time the program has ended, and Run.wait() waits
    until tmux has drawn it."""
    run = e2e.Run(tmux, work, name, command, width, height)
    e2e.check(run.wait(60) == 0, "%s: exit code %s" % (name, run.read("rc")))
    expected, cursor = e2e.console_screen(width, height, "", e2e.REPORT if report else [])
    digits = e2e.compare_screen(run, expected, cursor, exact=False)
    run.check_terminal_restored()
    return digits


def empty(work, *leaves):
    for leaf in leaves:
        e2e.check(os.path.getsize(os.path.join(work, leaf)) == 0, leaf + " not empty")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    wine_run = [os.path.abspath(sys.argv[2])] + sys.argv[3:]
    if shutil.which("tmux") is None:
        print("skipped: tmux not found")
        return SKIPPED
    boot = subprocess.run(wine_run + ["--boot"])
    if boot.returncode != 0:
        return SKIPPED if boot.returncode == SKIPPED else 1
    command = " ".join(shlex.quote(word) for word in wine_run + [program])
    tmux = e2e.Tmux()

    def runs():
        with tempfile.TemporaryDirectory(prefix="kalvosh-wine-") as work:
            e2e.check_date_time(report_run(tmux, work, command, "default"))
            report_run(tmux, work, command, "edge", 32, 12)
            report_run(tmux, work, command + " /? --help 12345", "arguments")
            report_run(tmux, work, command + " >stdout.txt", "stdout")
            empty(work, "stdout.txt")
            report_run(tmux, work, command + " >out.txt 2>err.txt", "both", report=False)
            empty(work, "out.txt", "err.txt")
    return e2e.outcome(runs, tmux.close)


if __name__ == "__main__":
    sys.exit(main())
