#!/usr/bin/env python3
"""kalvosh on a pseudo-terminal that this test plays: it answers the cursor query (or not, or
late, or with garbage), types keys, sends signals at chosen moments, stops and continues the job,
and limits its memory.

Usage: pty_test.py KALVOSH PROBE CASE

Each run starts a new session on a new pseudo-terminal whose leader acts as a job-control shell:
it puts the job (kalvosh, or a pipeline) in a process group of its own in the terminal's
foreground, takes the terminal back while the job is stopped, and gives it back to continue it.
Every run checks the exit status, the report's lines as the terminal shows them, and that the
terminal's settings afterwards are the ones it had before. Exits 77 (skipped) when a tool that a
case needs is missing.
"""

import datetime
import os
import re
import resource
import select
import shutil
import signal
import struct
import sys
import termios
import fcntl
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_test import REPORT, Failure, arguments, check, outcome  # noqa: E402  (the same lines and checks)

SKIPPED = 77
QUERY = b"\x1b[6n"

# --- The terminal's screen ---------------------------------------------------------------------

class Screen:
    """What a terminal shows after the output: cursor moves (CSI row;col H), erasing to the end of
    the line (CSI K), colours (CSI m, ignored), carriage return, line feed (scrolling on the
    bottom row) and text. Rows are kept sparse, so that huge terminals cost nothing."""

    SEQUENCE = re.compile(rb"\x1b\[([0-9;]*)([A-Za-z])|\r|\n|([^\x1b\r\n]+)")

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = {}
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
        elif final == "m" or (final == "n" and params == "6"):
            pass
        else:
            self.malformed.append(whole)

    def lines(self):
        """The rows that hold something, top to bottom, as text without trailing blanks."""
        if not self.cells:
            return []
        out = []
        for y in range(min(self.cells), max(self.cells) + 1):
            row = self.cells.get(y, {})
            out.append("".join(row.get(x, " ") for x in range(max(row) + 1 if row else 0))
                       .rstrip())
        return out


def matches(want, got):
    want, got = want.rstrip(), got.rstrip()
    return len(want) == len(got) and all(w == g or (w == "#" and g.isdigit())
                                         for w, g in zip(want, got))


def check_report_shown(lines):
    """The report's 21 lines, in order, one after the other, with today's date in the title."""
    for start in range(len(lines) - len(REPORT) + 1):
        if all(matches(w, g) for w, g in zip(REPORT, lines[start:start + len(REPORT)])):
            digits = "".join(g for w, g in zip(REPORT[0], lines[start]) if w == "#")
            shown = datetime.datetime.strptime(digits, "%m%d%Y%H%M")
            check(abs(datetime.datetime.now() - shown) < datetime.timedelta(minutes=3),
                  "title shows %s" % shown)
            return
    raise Failure("report not shown; the screen:\n" + "\n".join(lines[-30:]))


# --- A run -------------------------------------------------------------------------------------

def settings(fd):
    """The terminal's settings as tcgetattr gives them."""
    return termios.tcgetattr(fd)


def waiting_input(fd):
    """What is left in the terminal's input queue for the next reader, taken out."""
    saved = termios.tcgetattr(fd)
    quiet = list(saved)
    quiet[3] &= ~(termios.ICANON | termios.ECHO)
    quiet[6] = list(saved[6])
    quiet[6][termios.VMIN], quiet[6][termios.VTIME] = 0, 0
    termios.tcsetattr(fd, termios.TCSANOW, quiet)
    data = b""
    while True:
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    termios.tcsetattr(fd, termios.TCSANOW, saved)
    return data


class Run:
    """One job on a new pseudo-terminal of the given size, driven by the callbacks: on_query(run)
    when the job asks for the cursor position (default: answer at once), on_output(run) after
    each read of output, on_stop(run) when the job stops (default: continue it)."""

    def __init__(self, argv, columns=80, rows=30, term="xterm", typed=b"", memory=None,
                 on_query=None, on_output=None, on_stop=None, on_start=None, answer=b"\x1b[2;1R",
                 deadline=10):
        self.argv, self.columns, self.rows = argv, columns, rows
        self.answer = answer
        self.on_query = on_query or (lambda run: run.type(run.answer))
        self.on_output = on_output or (lambda run: None)
        self.on_stop = on_stop or (lambda run: run.cont())
        self.on_start = on_start or (lambda run: None)
        self.output = b""
        self.queries = 0
        self.stops = 0
        self.status = None
        self.pid = None
        self.started = time.monotonic()

        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.before = settings(self.slave)
        if typed:
            os.write(self.master, typed)
            time.sleep(0.01)  # into the input queue before the job starts
        self.slave_name = os.ttyname(self.slave)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
               "HOME": os.environ.get("HOME", "/")}
        if term is not None:
            env["TERM"] = term
        tell_r, tell_w = os.pipe()
        order_r, order_w = os.pipe()
        leader = os.fork()
        if leader == 0:
            try:
                os.close(tell_r)
                os.close(order_w)
                self._lead(argv, env, memory, tell_w, order_r)
            except BaseException:
                import traceback
                traceback.print_exc()
            finally:
                os._exit(99)
        os.close(tell_w)
        os.close(order_r)
        self.leader, self.tell, self.order = leader, tell_r, order_w
        self.told = b""
        self._drive(deadline)

    # The session leader: a small job-control shell.
    def _lead(self, argv, env, memory, tell, order):
        os.setsid()
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        tty = os.open(self.slave_name, os.O_RDWR)
        go_r, go_w = os.pipe()
        # Signals sent to the job before its exec wait for it (or kill the job as it starts).
        signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
        job = os.fork()
        if job == 0:
            for sig in (signal.SIGINT, signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            os.setpgid(0, 0)
            os.close(go_w)
            os.read(go_r, 1)
            for fd in range(3):
                os.dup2(tty, fd)
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if memory is not None:
                resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
            try:
                signal.pthread_sigmask(signal.SIG_SETMASK, [])
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        os.setpgid(job, job)
        os.tcsetpgrp(tty, job)
        os.write(tell, b"pid %d\n" % job)
        os.close(go_w)
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if os.WIFSTOPPED(status):
                os.tcsetpgrp(tty, os.getpgrp())
                os.write(tell, b"stopped %d\n" % os.WSTOPSIG(status))
                os.read(order, 1)
                os.tcsetpgrp(tty, job)
                os.kill(-job, signal.SIGCONT)
                continue
            os.write(tell, b"status %d\n" % status)
            os._exit(0)

    def type(self, data):
        os.write(self.master, data)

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
                raise Failure("%s: no end; output %r" % (self.argv, self.output[-300:]))
            ready, _, _ = select.select([self.master, self.tell], [], [], 0.05)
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
                    elif word == b"stopped":
                        self.stops += 1
                        self.on_stop(self)
                    else:
                        self.status = int(value)
        while select.select([self.master], [], [], 0)[0] and self._read_output():
            pass
        os.waitpid(self.leader, 0)
        self.elapsed = time.monotonic() - self.started
        self.after = settings(self.slave)

    def _read_output(self):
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
        if os.WIFSIGNALED(self.status):
            return "killed by %s" % signal.Signals(os.WTERMSIG(self.status)).name
        return "exit %d" % os.WEXITSTATUS(self.status)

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


def kalvosh(**kw):
    return Run([KALVOSH], **kw)


# --- Cases -------------------------------------------------------------------------------------

def case_answered():
    """The plain run: asked once, answered, the report on the screen, the terminal as it was."""
    r = kalvosh()
    r.exited(0)
    r.report_shown()
    r.settings_kept()
    check(r.queries == 1, "asked %d times" % r.queries)
    check_input_left(r, b"")


# Signals by the moment they are sent: right after the start (before the query, possibly before
# the program's handlers exist), while the query waits for its answer, once the report shows,
# and after the end.
MOMENTS = ("start", "query", "report", "after")


def signal_case(sig):
    ctrl = sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP)
    for moment in MOMENTS:
        for _ in range(3):
            r = run_with_signal(sig, moment)
            try:
                if moment == "after" or (ctrl and moment != "start"):
                    # A control event is handled: the report completes.
                    r.exited(0)
                    r.report_shown()
                elif moment == "start":
                    # Before the handlers exist the signal's default ends the process; after,
                    # control events are handled and the others end it.
                    if not (os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0):
                        r.killed_by(sig)
                else:
                    # Ends by the signal, unless it came too late to find the process.
                    if not (os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0):
                        r.killed_by(sig)
                r.settings_kept()
            except Failure as failure:
                raise Failure("%s %s: %s" % (signal.Signals(sig).name, moment, failure))
            finally:
                r.close()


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
            time.sleep(0.005)
        run.type(run.answer)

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
    """Every catchable terminating signal at every moment: control signals are handled and the
    report completes; the rest end the process; the terminal is as it was either way."""
    for name in TERMINATING:
        signal_case(getattr(signal, name))


def case_stop_continue():
    """Stopped during the query and during the report (SIGTSTP, SIGTTIN, SIGTTOU): the terminal
    has its own settings back while the job is stopped, and the job completes once continued."""
    for sig in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
        for moment in ("query", "report"):
            state = {"while_stopped": None}

            def on_stop(run):
                state["while_stopped"] = settings(run.slave)
                run.cont()

            r = run_with_signal(sig, moment, on_stop)
            try:
                r.exited(0)
                r.settings_kept()
                if r.stops:
                    check(state["while_stopped"] == r.before,
                          "settings while stopped %s, before %s"
                          % (state["while_stopped"], r.before))
                else:
                    check(moment == "report", "never stopped")
                if moment == "query":
                    r.report_shown()
            except Failure as failure:
                raise Failure("%s %s: %s" % (signal.Signals(sig).name, moment, failure))
            finally:
                r.close()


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

    r = Run([PROBE, "raw"], on_output=on_output, on_stop=on_stop)
    r.exited(0)
    check(r.stops == 1, "stopped %d times" % r.stops)
    check(state["while_stopped"] == r.before, "settings while stopped differ")
    check(state["continued"][3] & (termios.ICANON | termios.ECHO | termios.ISIG) == 0,
          "raw mode not taken again: lflag %#x" % state["continued"][3])
    r.settings_kept()
    check(b"got 78" in r.output, "the key was not read")


def case_less():
    """`kalvosh | less`, 100 times: less quits on q and the terminal is as it was each time."""
    if shutil.which("less") is None:
        print("less not found: skipped")
        sys.exit(SKIPPED)
    sh = shutil.which("sh")
    command = "%s | less" % KALVOSH

    for i in range(100):
        state = {"quit": False}

        def on_output(run):
            # less has set its own terminal mode and shows its prompt: quit it.
            if not state["quit"] and (b"(END)" in run.output or b"\x1b[?1049h" in run.output
                                      or run.output.endswith(b":")):
                state["quit"] = True
                time.sleep(0.002)
                run.type(b"q")

        r = Run([sh, "-c", command], on_output=on_output, deadline=5)
        try:
            r.exited(0)
            r.settings_kept()
            check(r.queries == 0, "a query went out beside less")
        except Failure as failure:
            raise Failure("run %d: %s" % (i + 1, failure))
        finally:
            r.close()


def case_no_answer():
    """A terminal that never answers: the report starts on the bottom row, after a short wait."""
    r = kalvosh(on_query=lambda run: None)
    r.exited(0)
    r.report_shown()
    r.settings_kept()
    check_input_left(r, b"")
    print("no answer: the run took %.0f ms" % (r.elapsed * 1000))


def case_late_answer():
    """An answer after the wait, while the program still runs (the probe waits for a control
    event): taken from the input by its syntax, and the key typed before it given back."""
    state = {}

    def on_output(run):
        if b"ready" in run.output and "late" not in state:
            state["late"] = True
            run.type(b"k\x1b[3;4R")
            time.sleep(0.02)
            run.signal(signal.SIGINT)

    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kalvosh-pty-%d.log" % os.getpid())
    r = Run([PROBE, "wait", "1", log], on_query=lambda run: None, on_output=on_output)
    os.unlink(log)
    r.exited(0)
    r.settings_kept()
    check_input_left(r, b"k")


def each_run(items, start, checks):
    """Runs start(item) and checks(run, item) for each item, naming the item in a failure."""
    for item in items:
        r = start(item)
        try:
            checks(r, item)
        except Failure as failure:
            raise Failure("%r: %s" % (item, failure))
        finally:
            r.close()


def check_input_left(run, want):
    left = waiting_input(run.slave)
    check(left == want, "left in the input: %r, want %r" % (left, want))


def case_garbage_answer():
    """Answers that are no cursor report: the bottom row is taken, and the bytes are given back
    for the next reader, not lost."""
    def checks(r, garbage):
        r.exited(0)
        r.report_shown()
        r.settings_kept()
        check_input_left(r, garbage)

    each_run((b"\x1b[;R", b"abc", b"\x1b[12;R", b"\x1b[0;0R", b"\x1bx"),
             lambda garbage: kalvosh(answer=garbage), checks)


def case_typed_ahead():
    """Keys typed before the program starts are the next command's: no query, and they are all
    still there afterwards, whole lines or not."""
    def checks(r, typed):
        r.exited(0)
        r.report_shown()
        r.settings_kept()
        check(r.queries == 0, "asked with keys waiting")
        check_input_left(r, typed)

    each_run((b"echo next\n", b"ech", b"\x1b[A"), lambda typed: kalvosh(typed=typed), checks)


def case_ctrl_c_during_query():
    """Ctrl+C (and Ctrl+\\) typed while the query waits: handled as during the report, the
    report completes."""
    def start(key):
        def on_query(run):
            run.type(key)
            time.sleep(0.005)
            run.type(run.answer)
        return kalvosh(on_query=on_query)

    def checks(r, key):
        r.exited(0)
        r.report_shown()
        r.settings_kept()

    each_run((b"\x03", b"\x1c"), start, checks)


def skip_if_sanitized():
    if os.environ.get("KALVOSH_SANITIZED"):
        print("a sanitized program: skipped")
        sys.exit(SKIPPED)


def case_memory():
    """Address-space limits from the smallest at which the loader runs, upwards: the run never
    aborts; it ends with exit code 0, or 255 where start-up cannot have its per-thread data (and
    shows no report), and from the first limit at which it runs it always ends with 0; the
    terminal is as it was every time. Also 30000x30000 and 65535x65535 terminals under a 64 MiB
    limit: the screen buffer is capped."""
    skip_if_sanitized()
    first = None
    for limit in range(1 << 20, 32 << 20, 64 << 10):
        r = kalvosh(memory=limit, deadline=5)
        r.close()
        kib = limit // 1024
        # Below some limit the C library cannot start the program: a dynamic loader says so
        # with exit code 127, a static program's start-up code dies of the signal its fatal
        # error raises, before any code of ours has run (nothing written). Only the lowest limits
        # may end so.
        loader_failed = os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 127
        start_failed = os.WIFSIGNALED(r.status) and os.WTERMSIG(r.status) == signal.SIGSEGV and \
            not r.output
        if loader_failed or start_failed:
            check(first is None, "%d KiB: %s: %r" % (kib, r.describe(), r.output[-200:]))
            continue
        check(b"terminate called" not in r.output, "%d KiB: aborted" % kib)
        r.settings_kept()
        if first is None and r.status == 0:
            first = kib
        if first is None and os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 255:
            check(b"KALVOSH" not in r.output, "%d KiB: a report with exit code 255" % kib)
            continue
        check(os.WIFEXITED(r.status) and os.WEXITSTATUS(r.status) == 0, "%d KiB: %s%s" % (
            kib, r.describe(), "" if first is None else ", though %d KiB ran" % first))
    check(first is not None, "never ran")
    print("the report runs from %d KiB on" % first)
    for columns, rows in ((30000, 30000), (65535, 65535)):
        r = kalvosh(columns=columns, rows=rows, memory=64 << 20, answer=b"\x1b[1;1R")
        r.exited(0)
        r.settings_kept()
        r.report_shown()
        r.close()


def case_sizes():
    """Terminals of 1x1, 0x0 (no size: 80x24 is taken), beyond 32767 on a side, and just large
    enough: exit code 0, no malformed sequence, the terminal as it was."""
    for columns, rows, shows in ((1, 1, False), (0, 0, True), (40000, 30, True), (80, 40000, True),
                                 (65535, 65535, True), (75, 22, True), (32767, 32767, True)):
        r = kalvosh(columns=columns, rows=rows, answer=b"\x1b[1;1R")
        try:
            r.exited(0)
            r.settings_kept()
            if columns == 0:
                r.columns, r.rows = 80, 24
            r.screen()
            if shows:
                r.report_shown()
        except Failure as failure:
            raise Failure("%dx%d: %s" % (columns, rows, failure))
        finally:
            r.close()


def case_dumb():
    """TERM=dumb, and no TERM at all: the report's lines as plain text, no escape sequence, no
    query."""
    for term in ("dumb", None):
        r = kalvosh(term=term)
        try:
            r.exited(0)
            r.settings_kept()
            check(b"\x1b" not in r.output, "escape sequences: %r" % r.output[:100])
            lines = r.output.decode().split("\r\n")
            check(lines[-1] == "", "no line end after the last line")
            check_report_shown(lines[:-1])
            check(len(lines) - 1 == len(REPORT), "%d lines" % (len(lines) - 1))
        except Failure as failure:
            raise Failure("TERM=%s: %s" % (term, failure))
        finally:
            r.close()


def case_few_writes():
    """One report is drawn with a handful of writes (counted by strace where it is installed)."""
    skip_if_sanitized()
    strace = shutil.which("strace")
    if strace is None:
        print("strace not found: skipped")
        sys.exit(SKIPPED)
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kalvosh-strace-%d" % os.getpid())
    r = Run([strace, "-qq", "-e", "trace=write", "-o", log, KALVOSH])
    if b"ptrace" in r.output and r.status != 0:
        print("strace may not trace here: skipped")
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
    global KALVOSH, PROBE
    named = arguments(__doc__, CASES)
    if named is None:
        return 2
    KALVOSH, PROBE, case = named
    return outcome(CASES[case])


if __name__ == "__main__":
    sys.exit(main())
