#!/usr/bin/env python3
"""Runs a program on a new pseudo-terminal, as its controlling terminal, and checks that it
used the terminal as a plain program does: exit code 0, exactly the expected lines, no escape
sequence or other control byte written, and the terminal's settings as they were.

Usage: run_on_pty.py PROGRAM EXPECTED_LINE...
"""
import os
import pty
import select
import sys
import termios
import time


def main():
    program, expected = sys.argv[1], sys.argv[2:]
    pid, master = pty.fork()  # the child gets the pty as its controlling terminal
    if pid == 0:
        os.execv(program, [program])
    before = termios.tcgetattr(master)
    output = b""
    deadline = time.monotonic() + 20
    status = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:  # the child is gone and the pty closed
                data = b""
            output += data
            if data:
                continue
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    if status is None or not os.WIFEXITED(status):
        os.kill(pid, 9)
        sys.exit(f"{program}: did not end normally within 20 s (status {status})")
    after = termios.tcgetattr(master)
    text = output.decode("ascii", "replace")
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    failures = []
    if os.WEXITSTATUS(status) != 0:
        failures.append(f"exit code {os.WEXITSTATUS(status)}")
    if lines != expected:
        failures.append(f"lines {lines!r}, expected {expected!r}")
    controls = sorted({c for c in text.replace("\r\n", "") if ord(c) < 0x20 and c != "\n"})
    if controls:
        failures.append(f"control bytes written to the terminal: {controls!r}")
    if before != after:
        failures.append(f"terminal settings changed: {before!r} -> {after!r}")
    if failures:
        sys.exit(f"{program}: " + "; ".join(failures))
    print(f"{os.path.basename(program)} on a pty: {len(lines)} lines, settings unchanged, ok")


if __name__ == "__main__":
    main()
