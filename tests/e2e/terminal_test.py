#!/usr/bin/env python3
"""kalvosh and the stand-in's terminal face on a real terminal: tmux.

Usage: terminal_test.py KALVOSH PROBE CASE

Each case starts a private tmux server, runs a command in a pane of a chosen size through a
small bash wrapper (which records the exit code and `stty -g` before and after), and compares
what tmux shows with what a console would show. Exits 77 (skipped) without tmux, after a line
"skipped: REASON" (scripts/ctest-summary.py shows it).
"""

import concurrent.futures
import datetime
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77

# The report, the title's date and time as '#' digits: the same lines as the C++ tests expect.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "report", "testing",
                       "expected_report.txt"), encoding="ascii") as expected:
    REPORT = expected.read().split("\n")[:-1]

# Code page 437's glyphs for the bytes below 0x20 and for 0x7F; Python's codec gives the rest.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DEL_GLYPH = "⌂"

# Console colour numbers (bit 0 blue, bit 1 green, bit 2 red) by name, and the terminal's.
CONSOLE_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"]
ANSI_COLOURS = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Tmux:
    """A private tmux server, with one session per run."""

    def __init__(self):
        self.socket = "kalvosh-e2e-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env["LC_ALL"] = "C.UTF-8"
        # A session that holds the server's options; every run gets a session of its own size.
        self.tmux("new-session", "-d", "-s", "hold", "-x", "80", "-y", "30", "sleep 600",
                  ";", "set-option", "-g", "status", "off")

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              env=self.env, capture_output=True, text=True, timeout=20)
        if done.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       capture_output=True, timeout=20)

    def start(self, name, width, height, script):
        self.tmux("new-session", "-d", "-s", name, "-x", str(width), "-y", str(height),
                  "bash --norc --noprofile " + shlex.quote(script))

    def screen(self, target, escapes=False):
        """The visible rows, written blanks kept (-N)."""
        out = self.tmux("capture-pane", "-p", "-N", *(["-e"] if escapes else []), "-t", target)
        return out.split("\n")[:-1]

    def cursor(self, target):
        x, y = self.tmux("display-message", "-p", "-t", target, "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)


class Run:
    """A command in a pane, wrapped to record its exit code and the terminal's settings.

    What the command wrote reaches tmux's screen some time after the command has ended: the
    kernel hands it on to tmux, and tmux reads it, each when it next runs, which on a loaded
    machine can be after the pane's script has gone on. So once the command has ended, the
    script sets the pane's title (which tmux keeps apart from the screen) with a sequence
    written behind all of it to the same terminal, and wait() returns once tmux shows that
    title: tmux takes a pane's bytes in order, so everything before it is then on the screen."""

    def __init__(self, tmux, work, name, command, width=80, height=30, before="", locale="C.UTF-8"):
        self.tmux, self.name, self.width, self.height = tmux, name, width, height
        self.dir = os.path.join(work, name)
        os.mkdir(self.dir)
        d = shlex.quote(self.dir)
        script = os.path.join(self.dir, "pane.sh")
        with open(script, "w") as f:
            f.write(f"""trap ':' INT QUIT
ulimit -c 0
cd {shlex.quote(work)}
export LC_ALL={locale}
stty -g >{d}/stty.before
{before}
{command}
echo $? >{d}/rc
stty -g >{d}/stty.after
printf '\033]2;%s\007' {shlex.quote(self.ended_title())}
: >{d}/done
exec sleep 600
""")
        tmux.start(name, width, height, script)

    def path(self, leaf):
        return os.path.join(self.dir, leaf)

    def read(self, leaf):
        with open(self.path(leaf)) as f:
            return f.read()

    def ended_title(self):
        return "kalvosh-e2e-ended-" + self.name

    def wait(self, seconds=20):
        """Waits until the command has ended and tmux shows all that it wrote; its exit code."""
        deadline = time.monotonic() + seconds
        while not (os.path.exists(self.path("done")) and
                   self.tmux.tmux("display-message", "-p", "-t", self.name,
                                  "#{pane_title}").strip() == self.ended_title()):
            check(time.monotonic() < deadline, "%s: no end after %ds; screen:\n%s"
                  % (self.name, seconds, "\n".join(self.tmux.screen(self.name))))
            time.sleep(0.05)
        return int(self.read("rc"))

    def wait_for_text(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while not any(text in row for row in self.tmux.screen(self.name)):
            check(time.monotonic() < deadline, "%s: %r never shown" % (self.name, text))
            time.sleep(0.05)

    def check_terminal_restored(self):
        before, after = self.read("stty.before"), self.read("stty.after")
        check(before == after, "%s: stty -g before %r, after %r" % (self.name, before, after))


def console_screen(width, height, before, lines):
    """The rows of a console of the given size, as text written (trailing blanks kept), and its
    cursor, after `before` (short lines; the last may be unfinished) and then `lines`, each
    ended by a line end, are written from where `before` left the cursor: lines wrap at the
    right edge (a line that fills its last row exactly leaves the cursor on a new row, and the
    line end then moves it once more) and the screen scrolls at the bottom."""
    rows = [list(r) for r in before.split("\n")]
    y, x = len(rows) - 1, len(rows[-1])
    for line in lines:
        for ch in line:
            while len(rows) <= y:
                rows.append([])
            rows[y].extend(" " * (x + 1 - len(rows[y])))
            rows[y][x] = ch
            x += 1
            if x == width:
                x, y = 0, y + 1
        x, y = 0, y + 1
    top = max(0, y - (height - 1))
    shown = ["".join(r) for r in rows[top:top + height]]
    return shown + [""] * (height - len(shown)), (x, y - top)


def compare_screen(run, expected, cursor, exact):
    """Compares tmux's screen with the expected rows ('#' matches a digit) and returns the
    digits matched. Without `exact`, trailing blanks do not count: blanks that a write carries to
    the right edge are erased rather than drawn, which looks the same."""
    actual = run.tmux.screen(run.name)
    actual += [""] * (run.height - len(actual))
    digits = ""
    problems = []
    for y, (want, got) in enumerate(zip(expected, actual)):
        if not exact:
            want, got = want.rstrip(), got.rstrip()
        ok = len(want) == len(got)
        for w, g in zip(want, got):
            if w == "#" and g.isdigit():
                digits += g
            elif w != g:
                ok = False
        if not ok:
            problems.append("row %d: want %r, got %r" % (y, want, got))
    check(not problems, "%s: screen differs:\n%s" % (run.name, "\n".join(problems)))
    got_cursor = run.tmux.cursor(run.name)
    check(got_cursor == cursor, "%s: cursor %s, want %s" % (run.name, got_cursor, cursor))
    return digits


def check_date_time(digits):
    """The title's MM-DD-YYYY hh:mm is the local time of the run."""
    check(len(digits) == 12, "date and time digits: %r" % digits)
    shown = datetime.datetime.strptime(digits, "%m%d%Y%H%M")
    check(abs(datetime.datetime.now() - shown) < datetime.timedelta(minutes=3),
          "title shows %s" % shown)


def report_case(tmux, work, name, width=80, height=30, before="", redirect=""):
    run = Run(tmux, work, name, shlex.quote(KALVOSH) + redirect, width, height,
              "printf %s " + shlex.quote(before) if before else "")
    check(run.wait() == 0, "%s: exit code %s" % (name, run.read("rc")))
    expected, cursor = console_screen(width, height, before, REPORT)
    # Wider than every line, no write reaches the right edge: the screen holds exactly the text.
    digits = compare_screen(run, expected, cursor, exact=width > max(map(len, REPORT)))
    if digits:
        check_date_time(digits)
    run.check_terminal_restored()
    return run


# --- Cases ----------------------------------------------------------------------------------

def case_report(tmux, work):
    """Starts on the cursor's line, below earlier lines that stay as they were."""
    report_case(tmux, work, "report", before="one\ntwo\nthree\n")


def case_report_mid_line(tmux, work):
    """A cursor standing after text on its line: the report starts there."""
    report_case(tmux, work, "midline", before="prompt> ")


def case_scroll_at_bottom(tmux, work):
    """Started near the bottom row, the screen scrolls with the report."""
    report_case(tmux, work, "bottom", before="".join("line %d\n" % i for i in range(1, 28)))


def case_narrow(tmux, work):
    """Wrapped at 20 columns, and scrolled."""
    report_case(tmux, work, "narrow", width=20, before="x\n")


def case_exact_fit(tmux, work):
    """33 columns: every case line fills its row exactly, on the bottom row too."""
    report_case(tmux, work, "exact", width=33, height=12)


def case_stdin_redirected(tmux, work):
    report_case(tmux, work, "stdin", before="one\n", redirect=" </dev/null")


def case_stdout_redirected(tmux, work):
    """The report goes to standard error's terminal; the file stays empty."""
    run = report_case(tmux, work, "stdout", before="one\n", redirect=" >out.txt")
    check(os.path.getsize(os.path.join(work, "out.txt")) == 0, "out.txt not empty")


def case_both_redirected(tmux, work):
    """Nothing anywhere, exit code 0."""
    before = "one\ntwo\n"
    run = Run(tmux, work, "both", shlex.quote(KALVOSH) + " >out.txt 2>err.txt",
              before="printf %s " + shlex.quote(before))
    check(run.wait() == 0, "exit code %s" % run.read("rc"))
    expected, cursor = console_screen(80, 30, before, [])
    compare_screen(run, expected, cursor, exact=True)
    for leaf in ("out.txt", "err.txt"):
        check(os.path.getsize(os.path.join(work, leaf)) == 0, leaf + " not empty")
    run.check_terminal_restored()


def cp437(utf8):
    glyphs = []
    for byte in range(256):
        if byte < 0x20:
            glyph = LOW_GLYPHS[byte]
        elif byte == 0x7F:
            glyph = DEL_GLYPH
        else:
            glyph = bytes([byte]).decode("cp437")
        if not utf8:
            glyph = " " if byte in (0, 0xFF) else glyph if glyph.isascii() else "?"
        glyphs.append(glyph)
    return glyphs


def glyphs_case(tmux, work, name, locale, utf8):
    # In a second window, not the one shown, so that tmux would flag a bell.
    run = Run(tmux, work, name, shlex.quote(PROBE) + " glyphs", locale=locale)
    tmux.tmux("new-window", "-d", "-t", name, "sleep 600")
    check(run.wait() == 0, "exit code %s" % run.read("rc"))
    glyphs = cp437(utf8)
    expected = ["".join(glyphs[row * 32:row * 32 + 32]) for row in range(8)]
    compare_screen(run, expected + [""] * 22, (0, 8), exact=False)
    bell = tmux.tmux("display-message", "-p", "-t", name + ":0", "#{window_bell_flag}").strip()
    check(bell == "0", "a bell sounded")
    run.check_terminal_restored()


def case_glyphs_utf8(tmux, work):
    """Every byte is its code page 437 glyph: control bytes move nothing and sound nothing."""
    glyphs_case(tmux, work, "glyphs", "C.UTF-8", True)


def case_glyphs_ascii(tmux, work):
    """A terminal that is not UTF-8 gets '?' for what ASCII cannot show."""
    glyphs_case(tmux, work, "ascii", "C", False)


def parse_sgr_cells(row):
    """The (foreground, background) of every cell of a row captured with escapes: each a colour
    name ("bright " before it for 90-97 and 100-107), or "default"."""
    fg = bg = "default"
    cells = []
    for escape, text in re.findall(r"\x1b\[([0-9;]*)m|([^\x1b])", row):
        if text:
            cells.append((fg, bg))
            continue
        for code in [int(c) if c else 0 for c in escape.split(";")]:
            if code == 0:
                fg = bg = "default"
            elif 30 <= code <= 37:
                fg = ANSI_COLOURS[code - 30]
            elif 90 <= code <= 97:
                fg = "bright " + ANSI_COLOURS[code - 90]
            elif code == 39:
                fg = "default"
            elif 40 <= code <= 47:
                bg = ANSI_COLOURS[code - 40]
            elif 100 <= code <= 107:
                bg = "bright " + ANSI_COLOURS[code - 100]
            elif code == 49:
                bg = "default"
            else:
                raise Failure("unexpected SGR %d in %r" % (code, row))
    return cells


def case_colours(tmux, work):
    """Attribute nibbles become the terminal's colours; 7 on 0 is its plain text."""
    run = Run(tmux, work, "colours", shlex.quote(PROBE) + " colours")
    check(run.wait() == 0, "exit code %s" % run.read("rc"))
    rows = tmux.screen("colours", escapes=True)
    for attribute in range(256):
        fg, bg = attribute & 15, attribute >> 4
        want = (("bright " if fg & 8 else "") + CONSOLE_COLOURS[fg & 7],
                ("bright " if bg & 8 else "") + CONSOLE_COLOURS[bg & 7])
        if attribute == 7:
            want = ("default", "default")
        got = parse_sgr_cells(rows[attribute // 16])[attribute % 16]
        check(got == want, "attribute %02X shows as %s, want %s" % (attribute, got, want))
    run.check_terminal_restored()


def ctrl_cases(tmux, work, key, event, *cases):
    """The probe waiting for a control event in a pane for each (name, answer, code) of `cases`,
    side by side: `key` is typed once it is ready; it logs `event`, and ends with exit code
    `code`."""
    def run(name, answer):
        log = os.path.join(work, name + ".log")
        return Run(tmux, work, name, "%s wait %d %s" % (shlex.quote(PROBE), answer,
                                                        shlex.quote(log)))

    runs = [run(name, answer) for name, answer, _ in cases]
    for run in runs:
        run.wait_for_text("ready")
        tmux.tmux("send-keys", "-t", run.name, key)
    for run, (name, answer, code) in zip(runs, cases):
        check(run.wait() == code, "%s: exit code %s, want %d" % (name, run.read("rc"), code))
        with open(os.path.join(work, name + ".log")) as f:
            check(f.read() == str(event), "%s: events logged differ" % name)
        if answer:
            run.wait_for_text("event %d" % event)
        run.check_terminal_restored()


def case_ctrl_c(tmux, work):
    """Ctrl+C is CTRL_C_EVENT: a handler that takes it lets the process go on; otherwise the
    process ends as by SIGINT."""
    ctrl_cases(tmux, work, "C-c", 0, ("ctrlc_handled", 1, 0), ("ctrlc_default", 0, 128 + 2))


def case_ctrl_break(tmux, work):
    r"""Ctrl+\ is CTRL_BREAK_EVENT."""
    ctrl_cases(tmux, work, "C-\\", 1, ("break_handled", 1, 0), ("break_default", 0, 128 + 3))


def case_hangup(tmux, work):
    """Closing the terminal is CTRL_CLOSE_EVENT; a handler that takes it lets the process go on
    to its end."""
    log = os.path.join(work, "hangup.log")
    run = Run(tmux, work, "hangup", "%s wait 1 %s" % (shlex.quote(PROBE), shlex.quote(log)))
    run.wait_for_text("ready")
    tmux.tmux("kill-session", "-t", "hangup")
    deadline = time.monotonic() + 10
    while not (os.path.exists(log) and os.path.getsize(log) > 0):
        check(time.monotonic() < deadline, "no event logged")
        time.sleep(0.05)
    with open(log) as f:
        check(f.read() == "2", "events logged differ")


def case_raw_input(tmux, work):
    """Input mode 0 is raw: a key comes at once, unechoed, and Ctrl+C is just a byte."""
    run = Run(tmux, work, "raw", shlex.quote(PROBE) + " raw")
    run.wait_for_text("ready")
    tty = tmux.tmux("display-message", "-p", "-t", "raw", "#{pane_tty}").strip()
    settings = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True,
                              check=True).stdout.split()
    for flag in ("-icanon", "-echo", "-isig", "-ixon", "-icrnl"):
        check(flag in settings, "raw mode lacks %s: %s" % (flag, " ".join(settings)))
    tmux.tmux("send-keys", "-t", "raw", "C-c")
    check(run.wait() == 0, "exit code %s" % run.read("rc"))
    compare_screen(run, ["ready", "got 03"] + [""] * 28, (0, 2), exact=True)
    run.check_terminal_restored()


def case_timeout(tmux, work):
    """`timeout --foreground` (the program stays in the terminal's foreground) of 0.1 to 2 ms,
    100 times: SIGTERM at every moment of the run, the cursor query included; each pane keeps
    its settings. The runs go in a few panes side by side, each taking every n-th."""
    panes = side_by_side()
    runs = [Run(tmux, work, "timeout%d" % k,
                "for i in $(seq %d %d 100); do timeout --foreground %s %s; done"
                % (k + 1, panes, "$((i % 20 + 1))e-4", shlex.quote(KALVOSH)))
            for k in range(panes)]
    for run in runs:
        run.wait(60)
        run.check_terminal_restored()


def case_many_panes(tmux, work):
    """50 panes started at once, each running the report: tmux, busy with all of them, answers
    late. Every pane shows the report where its cursor stood, with nothing echoed, and leaves
    nothing in the input for its shell. The panes are judged side by side."""
    # This interpreter, not whatever `python3` is on the path (which may be a launcher that costs
    # more than the run), and without the site module: the script needs nothing beyond the
    # standard library.
    left = "%s -S %s" % (shlex.quote(sys.executable), shlex.quote(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "left_input.py")))
    expected, cursor = console_screen(80, 30, "", REPORT)

    def start(i):
        d = shlex.quote(os.path.join(work, "many%d" % i))
        return Run(tmux, work, "many%d" % i, "%s; rc=$?; %s >%s/left; (exit $rc)"
                   % (shlex.quote(KALVOSH), left, d))

    def checks(run):
        check(run.wait(60) == 0, "%s: exit code %s" % (run.name, run.read("rc")))
        check_date_time(compare_screen(run, expected, cursor, exact=True))
        check(run.read("left") == "b''", "%s: left for the shell: %s" % (run.name,
                                                                           run.read("left")))
        run.check_terminal_restored()

    # Threads, each starting panes and then judging them: each step mostly waits for a tmux
    # command. (One tmux command that starts them all would keep tmux from answering any of
    # them until it is done, seconds on a loaded machine.)
    with concurrent.futures.ThreadPoolExecutor(side_by_side()) as pool:
        runs = list(pool.map(start, range(50)))
        list(pool.map(checks, runs))


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def side_by_side():
    """How many runs go at once: twice as many as there are processors to run on, at most 8. A
    run mostly waits (for its terminal, for a processor), and needs little of a processor."""
    return max(1, min(8, 2 * len(os.sched_getaffinity(0))))


def arguments(usage, cases, programs=2):
    """The paths of the programs and the case named on the command line (KALVOSH PROBE CASE, or
    as many programs as told before the case), or None after printing the usage when they are not
    so."""
    if len(sys.argv) != programs + 2 or sys.argv[-1] not in cases:
        print(usage + "\ncases: " + " ".join(cases), file=sys.stderr)
        return None
    return (*(os.path.abspath(path) for path in sys.argv[1:-1]), sys.argv[-1])


def main():
    global KALVOSH, PROBE
    named = arguments(__doc__, CASES)
    if named is None:
        return 2
    KALVOSH, PROBE, case = named
    if skipped_by_build():
        return SKIPPED
    if shutil.which("tmux") is None:
        print("skipped: tmux not found")
        return SKIPPED
    tmux = Tmux()

    def run_case():
        with tempfile.TemporaryDirectory(prefix="kalvosh-e2e-") as work:
            os.chdir(work)
            CASES[case](tmux, work)
    return outcome(run_case, tmux.close)


def skipped_by_build():
    """Whether the build says that the case cannot run here (KALVOSH_CASE_SKIPPED, its reason),
    after saying so."""
    reason = os.environ.get("KALVOSH_CASE_SKIPPED")
    if reason:
        print("skipped: " + reason)
    return bool(reason)


def outcome(body, cleanup=lambda: None):
    """Runs a test's body and says how it went: the exit code of a test program (0 passed, 1
    failed, with the failure on standard error); `cleanup` runs in any case."""
    try:
        body()
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        cleanup()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
