#!/usr/bin/env python3
"""Prints (as a Python bytes literal) what is left in the terminal's input for the next reader
of standard input, and takes it out: run by a shell right after a command, it shows what that
command left for the shell."""

import os
import sys
import termios

saved = termios.tcgetattr(0)
quiet = list(saved)
quiet[3] &= ~(termios.ICANON | termios.ECHO)
quiet[6] = list(saved[6])
quiet[6][termios.VMIN], quiet[6][termios.VTIME] = 0, 0
termios.tcsetattr(0, termios.TCSANOW, quiet)
left = b""
while True:
    chunk = os.read(0, 4096)
    if not chunk:
        break
    left += chunk
termios.tcsetattr(0, termios.TCSANOW, saved)
sys.stdout.write(repr(left))
