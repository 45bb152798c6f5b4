#!/usr/bin/env python3
"""What is left in a terminal's input for its next reader. Run by a shell right after a command
(`left_input.py` reads standard input), it prints, as a Python bytes literal, what that command
left for the shell; the pty tests call take_left on the terminal they play."""

import os
import select
import sys
import termios
import time


def take_left(fd, expect=0):
    """What is left in the input queue of the terminal at `fd`, taken out: at least `expect`
    bytes, once they have come (keys typed last may still be on their way through the terminal),
    and whatever is there."""
    saved = termios.tcgetattr(fd)
    quiet = list(saved)
    quiet[3] &= ~(termios.ICANON | termios.ECHO)
    quiet[6] = list(saved[6])
    quiet[6][termios.VMIN], quiet[6][termios.VTIME] = 0, 0
    termios.tcsetattr(fd, termios.TCSANOW, quiet)
    data = b""
    deadline = time.monotonic() + 10
    while True:
        chunk = os.read(fd, 4096)
        data += chunk
        if not chunk and (len(data) >= expect or time.monotonic() > deadline):
            break
        if not chunk:
            select.select([fd], [], [], 0.05)
    termios.tcsetattr(fd, termios.TCSANOW, saved)
    return data


if __name__ == "__main__":
    sys.stdout.write(repr(take_left(0)))
