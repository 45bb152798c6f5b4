#!/usr/bin/env python3
"""kalvosh on a pseudo-terminal that this test plays: it answers the cursor query (or not, or
late, or with garbage), types keys, sends signals at chosen moments, stops and continues the job,
and limits its memory.

Usage: pty_test.py KALVOSH PROBE LEADER CASE

Each run starts a new session on a new pseudo-terminal whose leader (LEADER, pty_leader) acts as
a job-control shell: it puts the job (kalvosh, or a pipeline) in a process group of its own in
the terminal's foreground, takes the terminal back while the job is stopped, and gives it back to
continue it.
Every run checks the exit status, the report's lines as the terminal shows them, and that the
terminal's settings afterwards are the ones it had before. Exits 77 (skipped) when a tool that a
case needs is missing or the case cannot run on a sanitized program, after a line "skipped:
REASON" (scripts/ctest-summary.py shows it).
"""

import concurrent.futures
import datetime
import os
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import fcntl
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_test import (  # noqa: E402  (the same lines and checks)
    REPORT, Failure, arguments, check, outcome, side_by_side, skipped_by_build)
from left_input import take_left  # noqa: E402

SKIPPED = 77
QUERY = b"\x1b[6n"
ATTRIBUTES = b"\x1b[?62;22c"

# The program awaits the terminal's answers up to 2 s, and the second up to 250 ms once the first
# is in. The runs here answer at most 1.5 s after the question, and send the pieces of a split
# answer 5 ms apart, so a harness that runs late by up to STARVED seconds (and may have missed,
# on top of that, up to one 50 ms wait of its loop) changes no outcome. A run that fails while
# the harness ran later than that is tried again, up to TRIES times in all.
STARVED = 0.1
TRIES = 4

# --- The terminal's screen ---------------------------------------------------------------------

class Screen:
    """What a terminal shows after the output: cursor moves (CSI row;col H), erasing to the end of
    the line (CSI K), colours (CSI m, ignored), carriage return, line feed (scrolling on the
    bottom row) and text. Rows are kept sparse, so that huge terminals cost nothing."""

    SEQUENCE = re.compile(rb"\x1b\[([0-9;]*)([A-Za-z])|\r|\n|([^\x1b\r\n]+)")

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = {}
        self.first = 0  # the row of lines()[0]
        self.x = self.y = 0
        self.malformed = []

    def feed(self, data):
        at = 0
        while at < len(data):
            m = self.SEQUENCE.match(data, at)
            if m is None:
                self.malformed.append(data[at:at + 12])
                at += 1
                continue
            at = m.end()
            if m.group(3) is not None:
                for ch in m.group(3).decode("utf-8", "replace"):
                    row = self.cells.setdefault(self.y, {})
                    row[min(self.x, self.columns - 1)] = ch
                    self.x = min(self.x + 1, self.columns)
            elif m.group(0) == b"\r":
                self.x = 0
            elif m.group(0) == b"\n":
                if self.y == self.rows - 1:
                    self.cells = {y - 1: r for y, r in self.cells.items() if y > 0}
                else:
                    self.y += 1
            else:
                self.escape(m.group(1).decode(), m.group(2).decode(), m.group(0))

    def escape(self, params, final, whole):
        if final == "H" and re.fullmatch(r"[0-9]+;[0-9]+", params):
            row, column = (int(p) for p in params.split(";"))
            if not (1 <= row <= self.rows and 1 <= column <= self.columns):
                self.malformed.append(whole)
            self.y, self.x = min(row, self.rows) - 1, min(column, self.columns) - 1
        elif final == "K" and params == "":
            row = self.cells.get(self.y, {})
            for x in [x for x in row if x >= self.x]:
                del row[x]
        elif final == "m" or (final == "n" and params == "6") or (final == "c" and params == ""):
            pass
        else:
            self.malformed.append(whole)

    def lines(self):
        """The rows that hold something, top to bottom, as text without trailing blanks."""
        if not self.cells:
            return []
        out = []
        self.first = min(self.cells)
        for y in range(self.first, max(self.cells) + 1):
            row = self.cells.get(y, {})
            out.append("".join(row.get(x, " ") for x in range(max(row) + 1 if row else 0))
                       .rstrip())
        return out


def matches(want, got):
    want, got = want.rstrip(), got.rstrip()
    return len(want) == len(got) and all(w == g or (w == "#" and g.isdigit())
                                         for w, g in zip(want, got))


def check_report_shown(lines, now=None):
    """The report's 21 lines, in order, one after the other, with the date and time of `now`
    (the local time of the test by default) in the title; returns the title's index in
    `lines`."""
    now = now or datetime.datetime.now()
    for start in range(len(lines) - len(REPORT) + 1):
        if all(matches(w, g) for w, g in zip(REPORT, lines[start:start + len(REPORT)])):
            digits = "".join(g for w, g in zip(REPORT[0], lines[start]) if w == "#")
            shown = datetime.datetime.strptime(digits, "%m%d%Y%H%M")
            check(abs(now - shown) < datetime.timedelta(minutes=3),
                  "title shows %s" % shown)
            return start
    raise Failure("report not shown; the screen:\n" + "\n".join(lines[-30:]))


# --- A run -------------------------------------------------------------------------------------

def describe(status):
    """A wait status in words."""
    if os.WIFSIGNALED(status):
        return "killed by %s" % signal.Signals(os.WTERMSIG(status)).name
    return "exit %d" % os.WEXITSTATUS(status)


def settings(fd):
    """The terminal's settings as tcgetattr gives them."""
    return termios.tcgetattr(fd)


class Run:
    """One job on a new pseudo-terminal of the given size, driven by the callbacks: on_query(run)
    when the job asks for the cursor position (default: answer both requests at once),
    on_output(run) after each read of output, on_stop(run) when the job stops (default: continue
    it). `typed` is in the terminal's input before the job starts. With `stdin_pipe` the job's
    standard input is a pipe whose write end the leader holds ("open") or that nobody holds
    ("closed"), or its standard output and error are opened read-only ("out-readonly");
    `memory` limits its address space, `files` its descriptors; `environment` adds to its
    environment. `cpu` is the job's processor time in seconds once it has ended."""

    def __init__(self, argv, columns=80, rows=30, term="xterm", typed=b"", memory=None,
                 on_query=None, on_output=None, on_stop=None, on_start=None, answer=b"\x1b[2;1R",
                 attributes=ATTRIBUTES, deadline=10, stdin_pipe=None, files=None, tz=None,
                 environment=None):
        self.argv, self.columns, self.rows = argv, columns, rows
        self.answer, self.attributes = answer, attributes
        self.on_query = on_query or (lambda run: run.type(run.answer + run.attributes))
        self.on_output = on_output or (lambda run: None)
        self.on_stop = on_stop or (lambda run: run.cont())
        self.on_start = on_start or (lambda run: None)
        self.output = b""
        self.cpu = None
        self.queries = 0
        self.stops = 0
        self.status = None
        self.pid = None
        self.started = time.monotonic()
        self.actions = []  # (when, action) to do later, in order
        self.sent = []  # (planned, done) for each action done, in monotonic seconds
        self.behind = 0.0  # how long the harness's own steps came later than it planned them

        self.master, self.slave = os.openpty()
        self.resize(columns, rows)
        self.before = settings(self.slave)
        if typed:
            os.write(self.master, typed)
            self._await_echo(typed)  # in the input queue once the terminal has echoed it
        self.slave_name = os.ttyname(self.slave)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
               "HOME": os.environ.get("HOME", "/")}
        if term is not None:
            env["TERM"] = term
        if tz is not None:
            env["TZ"] = tz
        env.update(environment or {})
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # The session's leader (pty_leader) tells what becomes of the job on `tell` and
        # continues a stopped job on a byte from `order`. It inherits their other ends, and
        # nothing else of this process (a copy of a descriptor onto itself lets it through).
        tell_r, tell_w = os.pipe()
        order_r, order_w = os.pipe()
        try:
            self.leader = os.posix_spawn(LEADER, [
                LEADER, str(tell_w), str(order_r), self.slave_name, str(memory or 0),
                str(files or 0), stdin_pipe or "tty", *argv], env,
                file_actions=[(os.POSIX_SPAWN_DUP2, fd, fd) for fd in (tell_w, order_r)])
        finally:
            os.close(tell_w)
            os.close(order_r)
        self.tell, self.order = tell_r, order_w
        self.told = b""
        self._drive(deadline)

    def type(self, data):
        while data:
            data = data[os.write(self.master, data):]

    def hang_up(self):
        """Closes the terminal's far side, as a terminal emulator's window closing does: the
        terminal is hung up; the leader outlives it and still tells how the job ended."""
        os.close(self.master)
        self.master = None

    def later(self, seconds, action):
        """Does action(run) once `seconds` have passed; `sent` keeps when it was planned and when
        it was done."""
        self.actions.append((time.monotonic() + seconds, action))
        self.actions.sort(key=lambda a: a[0])

    def _act(self, planned, action):
        self.sent.append((planned, time.monotonic()))
        action(self)

    def late(self):
        """How late the harness was, in seconds: its loop's waits (after which it reads the
        terminal and answers what it finds at once) overran by this much in all, or one planned
        action came this much after its time, whichever is more."""
        return max([self.behind] + [done - planned for planned, done in self.sent])

    def starved(self):
        """Whether the harness itself ran so late (more than STARVED) that what it sent may have
        reached the program late enough to change the outcome. Only a run that asked can be so:
        the answers are all that the program awaits with a time limit."""
        return self.queries > 0 and self.late() > STARVED

    def plan(self):
        """The planned actions, each as planned and done, in seconds from the run's start."""
        return "; ".join("planned %.3f s, done %.3f s" % (planned - self.started,
                                                         done - self.started)
                         for planned, done in self.sent) or "none"

    def resize(self, columns, rows):
        """Resizes the terminal: its foreground job gets SIGWINCH."""
        self.columns, self.rows = columns, rows
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def _await_echo(self, typed):
        echo = b"".join(b"\r\n" if c == 10 else b"^" + bytes([c ^ 64]) if c < 32 or c == 127
                        else bytes([c]) for c in typed)
        shown = b""
        deadline = time.monotonic() + 10
        while not shown.endswith(echo):
            check(time.monotonic() < deadline, "typed keys never echoed: %r" % shown)
            if select.select([self.master], [], [], 0.05)[0]:
                shown += os.read(self.master, 4096)

    def signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def cont(self):
        os.write(self.order, b"c")

    def _drive(self, seconds):
        deadline = time.monotonic() + seconds
        while self.status is None:
            if time.monotonic() > deadline:
                for pid in (-self.pid if self.pid else 0, self.leader):
                    if pid:
                        os.kill(pid, signal.SIGKILL)
                os.waitpid(self.leader, 0)
                failure = Failure("%s: no end; output %r" % (self.argv, self.output[-300:]))
                failure.run = self
                raise failure
            while self.actions and self.actions[0][0] <= time.monotonic():
                self._act(*self.actions.pop(0))
            wait = 0.05 if not self.actions else \
                min(0.05, max(0, self.actions[0][0] - time.monotonic()))
            began = time.monotonic()
            ready, _, _ = select.select([fd for fd in (self.master, self.tell)
                                         if fd is not None], [], [], wait)
            # The wait ends by `wait` at the latest, and then the harness should run at once:
            # anything beyond, it was kept from running (it may also have been kept from reading
            # output that came during the wait, by up to `wait` more).
            self.behind += max(0.0, time.monotonic() - began - wait)
            if self.master in ready and self.pid is not None:
                self._read_output()
            if self.tell in ready:
                data = os.read(self.tell, 4096)
                check(data, "the session leader is gone")
                self.told += data
                while b"\n" in self.told:
                    line, self.told = self.told.split(b"\n", 1)
                    word, value = line.split()
                    if word == b"pid":
                        self.pid = int(value)
                        self.on_start(self)
                    elif word == b"cpu":
                        self.cpu = int(value) / 1e6
                    elif word == b"stopped":
                        self.stops += 1
                        self.on_stop(self)
                    else:
                        self.status = int(value)
        # What was to happen later happens still: keys typed after the job's end reach the shell.
        for when, action in self.actions:
            time.sleep(max(0, when - time.monotonic()))
            self._act(when, action)
        self.actions = []
        while self.master is not None and select.select([self.master], [], [], 0)[0] and \
                self._read_output():
            pass
        os.waitpid(self.leader, 0)
        self.elapsed = time.monotonic() - self.started
        try:
            self.after = settings(self.slave)
        except termios.error:
            self.after = None  # hung up

    def _read_output(self):
        if self.master is None:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += data
        while self.output.count(QUERY) > self.queries:
            self.queries += 1
            self.on_query(self)
        self.on_output(self)
        return bool(data)

    def close(self):
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)
        os.close(self.tell)
        os.close(self.order)

    # Checks.
    def exited(self, code=0):
        check(os.WIFEXITED(self.status) and os.WEXITSTATUS(self.status) == code,
              "status %s, want exit code %d; output %r" % (self.describe(), code,
                                                           self.output[-200:]))

    def killed_by(self, sig):
        check(os.WIFSIGNALED(self.status) and os.WTERMSIG(self.status) == sig,
              "status %s, want killed by %s" % (self.describe(), signal.Signals(sig).name))

    def describe(self):
        return describe(self.status)

    def settings_kept(self):
        check(self.before == self.after, "terminal settings before %s, after %s"
              % (self.before, self.after))

    def screen(self):
        s = Screen(self.columns, self.rows)
        s.feed(self.output)
        check(not s.malformed, "malformed output: %r" % s.malformed[:5])
        return s

    def report_shown(self):
        check_report_shown(self.screen().lines())

    def report_row(self):
        """The terminal row of the report's title."""
        screen = self.screen()
        start = check_report_shown(screen.lines())
        return screen.first + start

    def report_tail_shown(self):
        """The report as the terminal's width wraps it, its last rows filling the screen above the
        cursor's empty row."""
        report = [line[i:i + self.columns] for line in REPORT
                  for i in range(0, max(len(line), 1), self.columns)]
        lines = self.screen().lines()
        shown = lines[-(self.rows - 1):]
        check(len(shown) == self.rows - 1 and
              all(matches(w, g) for w, g in zip(report[-len(shown):], shown)),
              "not the report's last rows at %dx%d:\n%s" % (self.columns, self.rows,
                                                            "\n".join(lines)))

    def nothing_echoed(self):
        """No answer was echoed: the terminal shows an Esc it echoes as ^[."""
        check(b"^[" not in self.output, "echoed: %r" % self.output[-300:].split(b"\x1b[K")[-1])


def kalvosh(**kw):
    return Run([KALVOSH], **kw)


# --- Cases -------------------------------------------------------------------------------------

ANSWERS = b"\x1b[2;1R" + ATTRIBUTES  # the cursor on the second row, and the attributes
BOTTOM = -1  # the report started on the bottom row


def check_clean(run, left=b"", row=1):
    """Exit code 0, the terminal's settings as they were, nothing echoed, exactly `left` in the
    input for the shell, and the report's title on terminal row `row` (BOTTOM: the report started
    on the bottom row and scrolled)."""
    run.exited(0)
    run.settings_kept()
    run.nothing_echoed()
    check_input_left(run, left)
    want = run.rows - len(REPORT) - 1 if row == BOTTOM else row
    got = run.report_row()
    check(got == want, "the report's title on row %d, want %d" % (got, want))


def case_answered():
    """The plain run: asked once, answered, the report where the cursor stood, the terminal as it
    was, nothing left for the shell."""
    def checks(r):
        check_clean(r)
        check(r.queries == 1, "asked %d times" % r.queries)

    trial(kalvosh, checks)


def answer_after(delay):
    return lambda run: run.later(delay, lambda run: run.type(run.answer + run.attributes))


def case_slow_answers():
    """A terminal that answers after 0, 5, 100, 500 and 1500 ms: the report starts where the
    cursor stood every time, and nothing is echoed or left for the shell."""
    each_run((0, 0.005, 0.1, 0.5, 1.5), lambda delay: kalvosh(on_query=answer_after(delay)),
             lambda r, delay: check_clean(r))


def case_many_at_once():
    """24 runs at once, on terminals that answer after 0, 0.1, 0.4 and 1.2 s: each clean."""
    def run(i):
        delay = (0, 0.1, 0.4, 1.2)[i % 4]
        trial(lambda: kalvosh(on_query=answer_after(delay), deadline=30), check_clean,
              "run %d, answered after %g s" % (i, delay))

    at_once(list(range(24)), run, workers=24)


def case_keys_around():
    """Keys typed before, between and after the answers, in one burst and split at every byte (the
    pieces 5 ms apart): the report where the cursor stood, the keys left in the order typed."""
    cursor = ANSWERS[:6]
    streams = [b"ab" + ANSWERS + b"cd", b"a" + cursor + b"b" + ATTRIBUTES + b"c",
               b"\x1b" + ANSWERS, b"\x1b[" + ANSWERS + b"\x1b[A", b"\x1b[1;5D" + ANSWERS + b"\x1b"]
    items = [(stream, len(stream)) for stream in streams]
    items += [(streams[0], split) for split in range(1, len(streams[0]))]

    def start(item):
        stream, split = item

        def on_query(run):
            run.type(stream[:split])
            run.later(0.005, lambda run: run.type(stream[split:]))
        return kalvosh(on_query=on_query)

    def checks(r, item):
        check_clean(r, left=item[0].replace(cursor, b"", 1).replace(ATTRIBUTES, b"", 1))

    each_run(items, start, checks)


def case_flood():
    """600 to 4080 bytes typed around the answers in one burst: all left, in order. (A burst of
    more than 2048 bytes reaches the terminal in two writes; keys after the answers that come
    while the program puts keys back can land among them, so those stay within one write.)"""
    keys = b"".join(b"%04d " % i for i in range(1000))

    def typed(sizes):
        before, after = sizes
        return keys[:before], keys[len(keys) - after:]

    def start(sizes):
        before, after = typed(sizes)
        return kalvosh(on_query=lambda run: run.type(before + ANSWERS + after))

    each_run(((300, 300), (1000, 1000), (4080, 0), (0, 4080)), start,
             lambda r, sizes: check_clean(r, left=b"".join(typed(sizes))))


def case_resize_during_wait():
    """The terminal goes from 80x30 to 40x10 while the answers are awaited: the report is drawn
    for 40x10, with no cursor move outside it."""
    def on_query(run):
        run.resize(40, 10)
        run.type(ANSWERS)

    def checks(r):
        r.exited(0)
        r.settings_kept()
        r.nothing_echoed()
        check_input_left(r, b"")
        r.report_tail_shown()

    trial(lambda: kalvosh(on_query=on_query), checks)


def case_pipes_and_descriptors():
    """A pipe with a program at its other end forbids the query (`kalvosh | cat`, standard error
    alone into `cat`, a pipe still held open for writing); one whose writer has gone does not. With no descriptor to spare
    (ulimit -n 3) the program asks through the ones it has."""
    sh = shutil.which("sh")
    starts = {"| cat": lambda: Run([sh, "-c", "%s | cat" % KALVOSH]),
              "2>&1 >/dev/tty | cat": lambda: Run([sh, "-c", "%s 2>&1 >/dev/tty | cat" % KALVOSH]),
              "open pipe": lambda: kalvosh(stdin_pipe="open"),
              "closed pipe": lambda: kalvosh(stdin_pipe="closed"),
              "ulimit -n 3": lambda: kalvosh(files=3)}

    def checks(r, item):
        name, asks = item
        if b"error while loading shared libraries" in r.output:
            # A dynamically linked build (the sanitized one): its loader needs descriptors.
            print("%s: the loader could not run the program: left out" % name)
            return
        check(r.queries == (1 if asks else 0), "asked %d times" % r.queries)
        check_clean(r, row=1 if asks else BOTTOM)

    each_run((("| cat", False), ("2>&1 >/dev/tty | cat", False), ("open pipe", False),
              ("closed pipe", True),
              ("ulimit -n 3", True)), lambda item: starts[item[0]](), checks,
             name=lambda item: item[0])


def case_attributes_only():
    """A terminal that answers the attributes request but not the cursor query: the report starts
    on the bottom row, and nothing is left."""
    trial(lambda: kalvosh(answer=b""), lambda r: check_clean(r, row=BOTTOM))


# Signals by the moment they are sent: right after the start (before the query, possibly before
# the program's handlers exist), while the query waits for its answer, once the report shows,
# and after the end.
MOMENTS = ("start", "query", "report", "after")


def signal_checks(r, sig, moment):
    ctrl = sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP)
    if moment == "after" or (ctrl and moment != "start"):
        # A control event is handled: the report completes.
        r.exited(0)
        r.report_shown()
    elif moment == "start":
        # Before the handlers exist the signal's default ends the process; after, control events
        # are handled and the others end it.
        if not (os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0):
            r.killed_by(sig)
    else:
        # Ends by the signal, unless it came too late to find the process.
        if not (os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0):
            r.killed_by(sig)
    r.settings_kept()


def run_with_signal(sig, moment, on_stop=None):
    """kalvosh with `sig` sent once at `moment`: at its start, while its query waits (answered
    5 ms later), once the report shows, or after its end."""
    state = {"sent": False}

    def send(run):
        if not state["sent"]:
            state["sent"] = True
            run.signal(sig)

    def on_query(run):
        if moment == "query":
            send(run)
            run.later(0.005, lambda run: run.type(run.answer + run.attributes))
        else:
            run.type(run.answer + run.attributes)

    def on_output(run):
        if moment == "report" and b"KALVOSH" in run.output:
            send(run)

    r = Run([KALVOSH], on_query=on_query, on_output=on_output, on_stop=on_stop,
            on_start=send if moment == "start" else None)
    if moment == "after":
        r.signal(sig)
    return r


TERMINATING = ["SIGTERM", "SIGINT", "SIGQUIT", "SIGHUP", "SIGPIPE", "SIGALRM", "SIGUSR1",
               "SIGUSR2", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGXFSZ", "SIGIO", "SIGPWR",
               "SIGSYS", "SIGRTMIN", "SIGRTMAX"]


def case_signals():
    """Every catchable terminating signal at every moment, three times each: control signals are
    handled and the report completes; the rest end the process; the terminal is as it was either
    way. The runs go side by side: one after another they took a minute on an idle machine."""
    # Under user-mode emulation a signal may end the program without its handler
    # (KALVOSH_EMULATOR_SIGNALS, set by the build): those are left out, and said.
    kept = os.environ.get("KALVOSH_EMULATOR_SIGNALS", "").split()
    if kept:
        print("not sent, as the emulator does not pass them on: " + " ".join(kept))
    names = [name for name in TERMINATING if name not in kept]
    each_run([(name, moment, i) for name in names for moment in MOMENTS for i in range(3)],
             lambda item: run_with_signal(getattr(signal, item[0]), item[1]),
             lambda r, item: signal_checks(r, getattr(signal, item[0]), item[1]),
             name=lambda item: "%s %s" % item[:2])


def case_stop_continue():
    """Stopped during the query and during the report (SIGTSTP, SIGTTIN, SIGTTOU): the terminal
    has its own settings back while the job is stopped, and the job completes once continued."""
    def on_stop(run):
        run.while_stopped = settings(run.slave)
        run.cont()

    def checks(r, item):
        _, moment = item
        r.exited(0)
        r.settings_kept()
        if r.stops:
            check(r.while_stopped == r.before,
                  "settings while stopped %s, before %s" % (r.while_stopped, r.before))
        else:
            check(moment == "report", "never stopped")
        if moment == "query":
            r.report_shown()

    each_run([(sig, moment) for sig in ("SIGTSTP", "SIGTTIN", "SIGTTOU")
              for moment in ("query", "report")],
             lambda item: run_with_signal(getattr(signal, item[0]), item[1], on_stop), checks,
             name=lambda item: "%s %s" % item)


def case_raw_stop():
    """A stop while the program holds raw input mode (the probe's raw read): the terminal gets
    its settings back while stopped, raw mode again once continued, and its settings at the end."""
    state = {}

    def on_output(run):
        if b"ready" in run.output and "stopped" not in state:
            state["stopped"] = True
            run.signal(signal.SIGTSTP)

    def on_stop(run):
        state["while_stopped"] = settings(run.slave)
        run.cont()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and settings(run.slave)[3] & termios.ICANON:
            time.sleep(0.005)
        state["continued"] = settings(run.slave)
        run.type(b"x")

    def start():
        state.clear()
        return Run([PROBE, "raw"], on_output=on_output, on_stop=on_stop)

    def checks(r):
        r.exited(0)
        check(r.stops == 1, "stopped %d times" % r.stops)
        check(state["while_stopped"] == r.before, "settings while stopped differ")
        check(state["continued"][3] & (termios.ICANON | termios.ECHO | termios.ISIG) == 0,
              "raw mode not taken again: lflag %#x" % state["continued"][3])
        r.settings_kept()
        check(b"got 78" in r.output, "the key was not read")

    trial(start, checks)


def case_less():
    """`kalvosh | less`, 100 times: less quits on q and the terminal is as it was each time. The
    runs go side by side, each on a terminal of its own."""
    if shutil.which("less") is None:
        print("skipped: less not found")
        sys.exit(SKIPPED)
    sh = shutil.which("sh")
    command = "%s | less" % KALVOSH

    def less_run(i):
        state = {"quit": False}

        def on_output(run):
            # less has set its own terminal mode and shows its prompt: quit it.
            if not state["quit"] and (b"(END)" in run.output or b"\x1b[?1049h" in run.output
                                      or run.output.endswith(b":")):
                state["quit"] = True
                time.sleep(0.002)
                run.type(b"q")

        r = Run([sh, "-c", command], on_output=on_output, deadline=30)
        try:
            r.exited(0)
            r.settings_kept()
            check(r.queries == 0, "a query went out beside less")
        except Failure as failure:
            raise Failure("run %d: %s" % (i + 1, failure))
        finally:
            r.close()

    at_once(list(range(100)), less_run)


def case_no_answer():
    """A terminal that never answers: the report starts on the bottom row, after a short wait."""
    def checks(r):
        check_clean(r, row=BOTTOM)
        print("no answer: the run took %.0f ms" % (r.elapsed * 1000))

    trial(lambda: kalvosh(on_query=lambda run: None), checks)


def case_late_answer():
    """Answers after the wait, while the program still runs (the probe waits for a control event):
    taken from the input at the end, and the keys typed around them given back in order."""
    state = {}

    def on_output(run):
        if b"ready" in run.output and "late" not in state:
            state["late"] = True
            run.type(b"k\x1b[3;4Rl" + ATTRIBUTES + b"m")
            run.signal(signal.SIGINT)

    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kalvosh-pty-%d.log" % os.getpid())

    def start():
        state.clear()
        r = Run([PROBE, "wait", "1", log], on_query=lambda run: None, on_output=on_output)
        os.unlink(log)
        return r

    def checks(r):
        r.exited(0)
        r.settings_kept()
        r.nothing_echoed()
        check_input_left(r, b"klm")

    trial(start, checks)


# Keys for pastes: digits and blanks, which no setting of the terminal changes.
PASTE = b"".join(b"%05d " % i for i in range(2000))
INPUT_ROOM = 4095  # what a terminal's input queue holds


def probe_waiting(log, on_ready, **kw):
    """The probe waiting for a control event (terminal_probe wait): the terminal answers nothing
    before the probe shows "ready"; then on_ready(run) is done, and Ctrl+C ends the wait."""
    state = {}

    def on_output(run):
        if b"ready" in run.output and "ready" not in state:
            state["ready"] = True
            on_ready(run)
            run.signal(signal.SIGINT)

    r = Run([PROBE, "wait", "1", log], on_query=lambda run: None, on_output=on_output, **kw)
    if os.path.exists(log):
        os.unlink(log)
    return r


def once_shown(action):
    """An on_output that does action(run) once the report's last line is shown: the program is
    then at its end, taking answers still owed out of the input."""
    state = {}

    last = REPORT[-1][:REPORT[-1].index("=") + 1].encode()  # its value is written apart

    def on_output(run):
        if "done" not in state and last in run.output:
            state["done"] = True
            action(run)
    return on_output


def case_input_edges():
    """The terminal's input at its edges, a run each: pastes around the 4095 bytes that the
    input holds, during the wait and at the end (the first 4095 bytes come back, in order, and
    no answer); a key that looks like a cursor report (Shift+F3) before the terminal's own (the
    key comes back, the report is the terminal's); a hang-up during the wait (the wait ends at
    once, without spinning); answers 2.5 s after the question and attributes 0.7 s after the
    report (taken out of the input at the end); 8-bit answers; the attributes answered first;
    Enter and Ctrl+C typed at the end (a line end and a signal, as at a shell, not raw bytes);
    standard output and error opened read-only (the report is shown all the same)."""
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kalvosh-edges-%d" % os.getpid())
    report = b"\x1b[5;1R"
    items = {}

    def answered(answer):
        return lambda run: run.type(answer)

    for size in (4000, 4089, 4095, 4096, 6000):
        paste = PASTE[:size]
        items["paste of %d during the wait" % size] = (
            lambda paste=paste: kalvosh(on_query=answered(paste + ANSWERS)),
            lambda r, paste=paste: check_clean(r, left=paste[:INPUT_ROOM]))
    # Keys after the answers: the terminal passes a write on in pieces of 2048 bytes, and a piece
    # that comes while the keys are being put back lands among them (as the README says), so the
    # keys after the answers stay within the answers' piece here.
    split = PASTE[:4080]
    items["paste of 4080 split by the answers"] = (
        lambda: kalvosh(on_query=answered(split[:2048] + ANSWERS + split[2048:])),
        lambda r: check_clean(r, left=split))
    for size in (4095, 4096, 6000):
        paste = PASTE[:size]

        def checks(r, paste=paste):
            r.exited(0)
            r.settings_kept()
            r.nothing_echoed()
            check_input_left(r, paste[:INPUT_ROOM])
        items["paste of %d at the end" % size] = (
            lambda paste=paste, size=size: probe_waiting(
                "%s-%d" % (log, size), lambda run: run.type(paste + ANSWERS)), checks)

    def look_alike(run):
        run.type(b"\x1b[1;2R")
        run.later(0.005, lambda run: run.type(report + ATTRIBUTES))
    items["a key like a report first"] = (lambda: kalvosh(on_query=look_alike),
                                          lambda r: check_clean(r, left=b"\x1b[1;2R", row=4))

    def hung_up(r):
        r.exited(0)
        check(r.cpu < 0.5, "%.2f s of processor time after a hang-up" % r.cpu)
    items["a hang-up during the wait"] = (
        lambda: kalvosh(on_query=lambda run: run.later(0.3, lambda run: run.hang_up())), hung_up)

    items["answers after 2.5 s"] = (lambda: kalvosh(on_query=answer_after(2.5)),
                                    lambda r: check_clean(r, row=BOTTOM))

    def attributes_late(run):
        run.type(report)
        run.later(0.7, lambda run: run.type(ATTRIBUTES))
    items["attributes 0.7 s after the report"] = (lambda: kalvosh(on_query=attributes_late),
                                                  lambda r: check_clean(r, row=4))

    for name, csi in (("8-bit", b"\x9b"), ("8-bit UTF-8", b"\xc2\x9b")):
        items["%s answers" % name] = (
            lambda csi=csi: kalvosh(answer=csi + b"5;1R", attributes=csi + b"?62;22c"),
            lambda r: check_clean(r, row=4))

    items["attributes first"] = (lambda: kalvosh(on_query=answered(ATTRIBUTES + report)),
                                 lambda r: check_clean(r, row=4))

    def report_later(run):
        run.type(ATTRIBUTES)
        run.later(0.3, lambda run: run.type(report))
    items["attributes first, the report 0.3 s later"] = (
        lambda: kalvosh(on_query=report_later), lambda r: check_clean(r, row=BOTTOM))

    def at_end(keys):
        return lambda: kalvosh(on_query=lambda run: None,
                               on_output=once_shown(lambda run: run.type(keys)))
    items["Enter at the end"] = (at_end(b"ls\r"),
                                 lambda r: check_clean(r, left=b"ls\n", row=BOTTOM))

    def interrupted(r):
        if not (os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0):
            r.killed_by(signal.SIGINT)
        r.settings_kept()
        r.nothing_echoed()
        check_input_left(r, b"")
    items["Ctrl+C at the end"] = (at_end(b"\x03"), interrupted)

    items["standard output read-only"] = (lambda: kalvosh(stdin_pipe="out-readonly"),
                                          check_clean)

    if os.environ.get("KALVOSH_EMULATED"):
        pastes = [name for name in items if name.startswith("paste")]
        print("left out under emulation (the native run has them): " + ", ".join(sorted(pastes)))
        for name in pastes:
            del items[name]
    each_run(sorted(items), lambda name: items[name][0](),
             lambda r, name: items[name][1](r), name=str)


def case_silent_terminal():
    """A terminal that never answers costs one run its wait, not every run: the first run notes
    it in the user's runtime directory and a second run on the same terminal does not ask; a run
    on another terminal asks. KALVOSH_ANSWER_WAIT=0 asks nothing; a note in a runtime directory
    that others may write to is neither made nor believed."""
    sh = shutil.which("sh")
    twice = "%s; %s" % (KALVOSH, KALVOSH)

    def run(item):
        name, environment, mode, want_queries, want_notes = item
        with tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, mode)
            env = dict(environment, XDG_RUNTIME_DIR=runtime)
            r = Run([sh, "-c", twice], on_query=lambda run: None, environment=env, deadline=20)
            try:
                r.exited(0)
                r.settings_kept()
                r.nothing_echoed()
                check_input_left(r, b"")
                check(r.queries == want_queries, "%s: asked %d times, want %d"
                      % (name, r.queries, want_queries))
                notes = os.listdir(runtime)
                check(len(notes) == want_notes, "%s: notes %r" % (name, notes))
                if want_notes:
                    # Another terminal (a new one, another device node) is asked again.
                    again = kalvosh(on_query=lambda run: None, environment=env)
                    again.close()
                    check(again.queries == 1, "%s: another terminal asked %d times"
                          % (name, again.queries))
            finally:
                r.close()

    at_once([("noted", (), 0o700, 1, 1),
             ("KALVOSH_ANSWER_WAIT=0", (("KALVOSH_ANSWER_WAIT", "0"),), 0o700, 0, 0),
             ("KALVOSH_ANSWER_WAIT=200", (("KALVOSH_ANSWER_WAIT", "200"),), 0o700, 2, 0),
             ("a runtime directory others may write to", (), 0o777, 2, 0)], run)


def trial(start, checks, name=None):
    """Starts a run (start()) and judges it (checks(run)), naming `name` in a failure. A run that
    fails while the harness itself was starved (Run.starved) says so and is run again, up to
    TRIES times in all: the failure of a run in which the harness kept to its plan, or of the
    last try, is the test's."""
    prefix = "" if name is None else "%s: " % name
    for attempt in range(1, TRIES + 1):
        r = None
        try:
            r = start()
            checks(r)
            return
        except Failure as failure:
            r = r or getattr(failure, "run", None)
            if r is None or not r.starved():
                raise Failure(prefix + str(failure)) from None
            late = "the harness ran %.2f s late (planned actions: %s)" % (r.late(), r.plan())
            if attempt == TRIES:
                raise Failure("%s%s; %s, on each of %d tries" % (prefix, failure, late, TRIES)) \
                    from None
            print("%s%s, so this failure is not laid to the program; run again: %s"
                  % (prefix, late, failure))
        finally:
            if r is not None:
                r.close()


def each_run(items, start, checks, name=repr):
    """Runs start(item) and judges it with checks(run, item) for each item, side by side (at_once)
    and each as a trial, naming the item (name(item)) in a failure."""
    at_once(list(items), lambda item: trial(lambda: start(item), lambda r: checks(r, item),
                                            name(item)))


def shown(data, most=120):
    """Bytes as a literal, the middle of a long run left out."""
    if len(data) <= most:
        return repr(data)
    return "%r...%r (%d bytes)" % (data[:most // 2], data[-most // 2:], len(data))


def check_input_left(run, want):
    left = take_left(run.slave, len(want))
    check(left == want, "left in the input: %s, want %s" % (shown(left), shown(want)))


def case_garbage_answer():
    """Answers that are no cursor report: the bottom row is taken, and the bytes are given back
    for the next reader, not lost."""
    def checks(r, garbage):
        check_clean(r, left=garbage, row=BOTTOM)

    each_run((b"\x1b[;R", b"abc", b"\x1b[12;R", b"\x1b[0;0R", b"\x1bx"),
             lambda garbage: kalvosh(answer=garbage), checks)


def case_typed_ahead():
    """Keys typed before the program starts are the next command's: no query, and they are all
    still there afterwards, whole lines or not."""
    def checks(r, typed):
        check_clean(r, left=typed, row=BOTTOM)
        check(r.queries == 0, "asked with keys waiting")

    each_run((b"echo next\n", b"ech", b"\x1b[A"), lambda typed: kalvosh(typed=typed), checks)


def case_ctrl_c_during_query():
    """Ctrl+C (and Ctrl+\\) typed while the query waits: handled as during the report, the
    report completes."""
    def start(key):
        def on_query(run):
            run.type(key)
            run.later(0.005, lambda run: run.type(run.answer + run.attributes))
        return kalvosh(on_query=on_query)

    def checks(r, key):
        check_clean(r)

    each_run((b"\x03", b"\x1c"), start, checks)


def skip_if_sanitized(why):
    if os.environ.get("KALVOSH_SANITIZED"):
        print("skipped: a sanitized program " + why)
        sys.exit(SKIPPED)


def at_once(items, work, workers=None):
    """work(item) for each item, in `workers` threads (side_by_side() unless told) that each take
    the next item as they are free, so that runs which mostly wait (for their terminal, for a processor) overlap; gives
    {item: what work(item) gave}. A failure in any of them is the test's (a Failure names its
    item itself)."""
    results, failures = {}, []

    def one(item):
        try:
            results[item] = work(item)
        except Failure as e:
            failures.append(str(e))
        except BaseException as e:  # noqa: B036  (whatever it is, the test says it)
            failures.append("%r: %s: %s" % (item, type(e).__name__, e))

    if items:
        with concurrent.futures.ThreadPoolExecutor(workers or side_by_side()) as pool:
            list(pool.map(one, items))
    check(not failures, "\n".join(failures))
    return results


def case_memory():
    """Address-space limits from the smallest at which the loader runs, upwards: the run never
    aborts; it ends with exit code 0, or 255 where start-up cannot have its per-thread data (and
    shows no report), and from the first limit at which it runs it always ends with 0; the
    terminal is as it was every time. Also 30000x30000 and 65535x65535 terminals under a 64 MiB
    limit: the screen buffer is capped.

    The limits are 64 KiB apart from 1 MiB up to 4 MiB beyond the first limit at which the report
    runs (where the program's own allocations fail one by one), 1 MiB apart from there to 32 MiB.
    The runs go side by side, each on a terminal of its own, the lowest limits first, a batch at
    a time, until one runs; then every other limit at once. Their outcomes are judged afterwards
    in order, limit by limit."""
    skip_if_sanitized("needs terabytes of address space for its shadow memory")
    fine, coarse, top = 64 << 10, 1 << 20, 32 << 20

    def run(limit):
        try:
            r = kalvosh(memory=limit)
        except Failure as failure:
            raise Failure("%d KiB: %s" % (limit // 1024, failure)) from None
        r.close()
        return r.status, r.output, r.before, r.after

    def limits(first):
        limit = 1 << 20
        while limit < top:
            yield limit
            limit += fine if first is None or limit < (first << 10) + (4 << 20) else coarse

    runs = {}
    low, batch = 1 << 20, side_by_side() * fine
    while low < top and not any(status == 0 for status, _, _, _ in runs.values()):
        runs.update(at_once(list(range(low, min(low + batch, top), fine)), run))
        low += batch
    ran = [limit for limit, (status, _, _, _) in runs.items() if status == 0]
    first_ran = min(ran) // 1024 if ran else None
    runs.update(at_once([limit for limit in limits(first_ran) if limit not in runs], run))

    first = None
    for limit in limits(first_ran):
        status, output, before, after = runs[limit]
        kib = limit // 1024
        # Below some limit the C library cannot start the program: a dynamic loader says so
        # with exit code 127, a static program's start-up code dies of the signal its fatal
        # error raises, before any code of ours has run (nothing written). Only the lowest limits
        # may end so.
        loader_failed = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 127
        start_failed = os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGSEGV and \
            not output
        if loader_failed or start_failed:
            check(first is None, "%d KiB: %s: %r" % (kib, describe(status), output[-200:]))
            continue
        check(b"terminate called" not in output, "%d KiB: aborted" % kib)
        check(before == after, "%d KiB: terminal settings before %s, after %s"
              % (kib, before, after))
        if first is None and status == 0:
            first = kib
        if first is None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 255:
            check(b"KALVOSH" not in output, "%d KiB: a report with exit code 255" % kib)
            continue
        check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "%d KiB: %s%s" % (
            kib, describe(status), "" if first is None else ", though %d KiB ran" % first))
    check(first is not None, "never ran")
    print("the report runs from %d KiB on; %d limits" % (first, len(runs)))

    def checks(r, size):
        r.exited(0)
        r.settings_kept()
        r.report_shown()

    each_run(((30000, 30000), (65535, 65535)),
             lambda size: kalvosh(columns=size[0], rows=size[1], memory=64 << 20,
                                  answer=b"\x1b[1;1R"), checks,
             name=lambda size: "%dx%d under 64 MiB" % size)


def case_sizes():
    """Terminals of 1x1, 0x0 (no size: 80x24 is taken), beyond 32767 on a side, and just large
    enough: exit code 0, no malformed sequence, the terminal as it was."""
    def checks(r, item):
        columns, _, shows = item
        r.exited(0)
        r.settings_kept()
        if columns == 0:
            r.columns, r.rows = 80, 24
        r.screen()
        if shows:
            r.report_shown()

    each_run(((1, 1, False), (0, 0, True), (40000, 30, True), (80, 40000, True),
              (65535, 65535, True), (75, 22, True), (32767, 32767, True)),
             lambda item: kalvosh(columns=item[0], rows=item[1], answer=b"\x1b[1;1R"), checks,
             name=lambda item: "%dx%d" % item[:2])


def case_capped_bottom():
    """Terminals larger than a screen buffer may be (2^20 cells, 32767 rows), with the cursor on
    or near their last rows: the report starts on the cursor's own row of the terminal, or ends on
    the bottom row when it does not fit below the cursor."""
    def checks(r, item):
        _, rows, row = item
        check_clean(r, row=row - 1 if row + len(REPORT) <= rows else BOTTOM)

    each_run(((2000, 1000, 1000), (2000, 1000, 970), (2000, 1000, 478),
              (80, 40000, 40000), (80, 40000, 39979), (80, 40000, 33000)),
             lambda item: kalvosh(columns=item[0], rows=item[1], answer=b"\x1b[%d;1R" % item[2]),
             checks, name=lambda item: "%dx%d, cursor on row %d" % item)


def case_dumb():
    """TERM=dumb, no TERM at all, and TERM set but empty: the report's lines as plain text, no
    escape sequence, no query."""
    def checks(r, term):
        r.exited(0)
        r.settings_kept()
        check(b"\x1b" not in r.output, "escape sequences: %r" % r.output[:100])
        lines = r.output.decode().split("\r\n")
        check(lines[-1] == "", "no line end after the last line")
        check_report_shown(lines[:-1])
        check(len(lines) - 1 == len(REPORT), "%d lines" % (len(lines) - 1))

    each_run(("dumb", None, ""), lambda term: kalvosh(term=term), checks,
             name=lambda term: "TERM=%s" % term)


def case_unknown_term():
    """A TERM that names no terminal known here is one with cursor addressing all the same: asked
    once, and the report where the cursor stood."""
    def checks(r):
        check_clean(r)
        check(r.queries == 1, "asked %d times" % r.queries)

    trial(lambda: kalvosh(term="no-such-terminal"), checks)


def case_time_zone():
    """The title's date and time are the local ones of the program's time zone, here zones far
    east and west of UTC (given by rule, so that no zone file is needed), where local and
    universal time fall on different days for hours of each day."""
    utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    def checks(r, zone):
        r.exited(0)
        check_report_shown(r.screen().lines(), now=utc + datetime.timedelta(hours=zone[1]))

    each_run((("KVT-13:30", 13.5), ("KVW+11", -11)), lambda zone: kalvosh(tz=zone[0]), checks,
             name=lambda zone: "TZ=%s" % zone[0])


def case_few_writes():
    """One report is drawn with a handful of writes (counted by strace where it is installed)."""
    skip_if_sanitized("cannot run its leak check under strace")
    strace = shutil.which("strace")
    if strace is None:
        print("skipped: strace not found")
        sys.exit(SKIPPED)
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kalvosh-strace-%d" % os.getpid())
    r = Run([strace, "-qq", "-e", "trace=write", "-o", log, KALVOSH])
    if b"ptrace" in r.output and r.status != 0:
        said = [line for line in r.output.splitlines() if b"ptrace" in line][-1]
        print("skipped: strace may not trace here (%s)" % said.decode(errors="replace").strip())
        sys.exit(SKIPPED)
    r.exited(0)
    r.report_shown()
    with open(log) as f:
        writes = [line for line in f if line.startswith("write(")]
    os.unlink(log)
    print("%d writes" % len(writes))
    check(len(writes) <= 5, "%d writes" % len(writes))


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    global KALVOSH, PROBE, LEADER
    named = arguments(__doc__, CASES, 3)
    if named is None:
        return 2
    KALVOSH, PROBE, LEADER, case = named
    if skipped_by_build():
        return SKIPPED
    return outcome(CASES[case])


if __name__ == "__main__":
    sys.exit(main())
