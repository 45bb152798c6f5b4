#!/usr/bin/env python3
"""Writes program/startup_order.ld, the linker script that puts what a run of the native program
touches first in its part of the file, together: the code (the C library's start-up, the
program's own code, what its run calls and what runs at its end), the constants, and the
zero-filled data. A run maps the program's file 64 KiB around each page of it that it reads, and
takes a page fault for each page of data that it writes; the C library's start-up alone touches
code and data spread over the whole library, so without the order a run holds nearly all of the
program's code in memory and faults on more pages.

What a run touches is found in two ways: every instruction and every access to memory of a run
under valgrind's lackey (which sees no vDSO and offers the processor's features of its own, so
the C library takes a few other roads there), then, on this machine, the page faults of real runs
outside the ordered parts, added and relinked until a run faults there no more. Runs in a tmux
pane (the terminal's road, with the cursor question) and with every standard handle on
/dev/null.

Usage: startup-order.py [BUILD_DIR]   (default build/release, configured; needs valgrind, perf
with access to the kernel's page-fault tracepoint, e.g. as root, and tmux)

"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "program", "startup_order.ld")

HEADER = """\
/* What a run of the native program touches, first in its part of the file and together (written
   by scripts/startup-order.py; run it again after changes to what the program calls). A run maps
   the file 64 KiB around each page of it that it reads, and faults on each page of data that it
   writes: without this order the C library's start-up, spread over the whole library, brings in
   nearly all of the program's code. Sections named here that a link does not have are passed
   over; one missing here only costs memory. The code run at the process's end (.fini) comes
   along, from its usual place after all other code. */
"""

# The parts ordered: the output section that the default linker script fills, the one that this
# script puts before it, and what else goes into that one.
PARTS = (
    (".text", ".text.startup_order", ["KEEP (*(SORT_NONE(.fini)))"]),
    (".rodata", ".rodata.startup_order", []),
    (".bss", ".bss.startup_order", []),
)


def input_sections(map_path, part):
    """The input sections of the map's output sections `part` and `part`.*: a list of
    (address, size, section name, file), the file as the map names it."""
    sections = []
    inside = False
    pending = None
    for line in open(map_path):
        if not line.startswith(" "):
            inside = re.match(r"^%s(\.\S+)?\s" % re.escape(part), line) is not None or (
                inside and line.strip() == "")
            pending = None
            continue
        if not inside:
            continue
        m = re.match(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            sections.append((int(m[2], 16), int(m[3], 16), m[1], m[4].strip()))
            pending = None
            continue
        m = re.match(r"^ (\.\S+|COMMON)\s*$", line)
        if m:
            pending = m[1]
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and pending is not None:
            sections.append((int(m[1], 16), int(m[2], 16), pending, m[3].strip()))
        pending = None
    return sorted(s for s in sections if s[1] > 0)


def pattern(section, files):
    """The linker script's name for an input section: `*ARCHIVE:MEMBER(SECTION)` for a member of
    an archive, `*/FILE(SECTION)` for an object file (with its folder if the name alone is not
    unique among the link's files)."""
    _, _, name, path = section
    m = re.match(r"^(.*)\((.*)\)$", path)
    if m:
        return "*%s:%s(%s)" % (os.path.basename(m[1]), m[2], name)
    base = os.path.basename(path)
    if sum(1 for f in files if os.path.basename(f) == base) > 1:
        base = os.path.join(os.path.basename(os.path.dirname(path)), base)
    return "*/%s(%s)" % (base, name)


def siblings(section, sections):
    """The C library's other forms of a string function whose form is in `section`: a run picks
    one by the processor's features (valgrind's processor has no AVX-512), and the same program
    runs on processors with and without them."""
    m = re.match(r"^(.*/libc\.a)\(([a-z0-9_]+)-(sse|avx|evex)[a-z0-9_-]*\.o\)$", section[3])
    if not m:
        return []
    family = re.compile(r"^%s\(%s-(avx2|avx|evex|avx512)[a-z0-9_-]*\.o\)$" %
                        (re.escape(m[1]), re.escape(m[2])))
    return [s for s in sections if family.match(s[3]) and "-rtm" not in s[3]]


def containing(addresses, sections):
    """The sections that hold any of `addresses`."""
    found = set()
    starts = [s[0] for s in sections]
    for a in addresses:
        i = bisect.bisect_right(starts, a) - 1
        if i >= 0 and a < sections[i][0] + sections[i][1]:
            found.add(sections[i])
    return found


def in_pane(command, work):
    """Runs `command` (a shell command) in a tmux pane and waits for its end."""
    socket = os.path.join(work, "tmux")
    subprocess.run(["tmux", "-S", socket, "new-session", "-d", "-x", "100", "-y", "40",
                    "%s; tmux -S %s wait-for -S done" % (command, socket)], check=True)
    subprocess.run(["tmux", "-S", socket, "wait-for", "done"], check=True)
    subprocess.run(["tmux", "-S", socket, "kill-server"], stderr=subprocess.DEVNULL)


def on_each_road(command, work):
    """Runs `command(road)` (a shell command) once in a tmux pane (road "pane") and once with its
    standard handles on /dev/null ("null"), and returns the roads."""
    in_pane(command("pane"), work)
    subprocess.run(command("null"), shell=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return ("pane", "null")


def valgrind_touches(program, work):
    """The addresses of the instructions that runs of `program` execute under valgrind, and of
    the memory that they read or write."""
    log = os.path.join(work, "lackey-%s.log")
    code, data = set(), set()
    for road in on_each_road(lambda road: "valgrind --tool=lackey --trace-mem=yes "
                             "--vex-guest-chase=no --log-file=%s %s" % (log % road, program),
                             work):
        for line in open(log % road):
            fields = line.split()
            if len(fields) == 2 and fields[0] in ("I", "L", "S", "M"):
                (code if fields[0] == "I" else data).add(int(fields[1].split(",")[0], 16))
    return code, data


def faulted(program, work):
    """The addresses of the code, and of the data, whose pages faulted in real runs of
    `program`."""
    record = os.path.join(work, "faults-%s.data")
    code, data = set(), set()
    for road in on_each_road(lambda road: "perf record -q -o %s -e exceptions:page_fault_user %s"
                             % (record % road, program), work):
        trace = subprocess.run(["perf", "script", "-i", record % road, "-F", "trace"],
                               capture_output=True, text=True, check=True).stdout
        for m in re.finditer(r"address=0x([0-9a-f]+) ip=0x[0-9a-f]+ error_code=0x([0-9a-f]+)",
                             trace):
            fetch = int(m[2], 16) & 0x10 != 0  # an instruction fetch
            (code if fetch else data).add(int(m[1], 16))
    return code, data


def write_script(patterns):
    """`patterns`: for each of PARTS, the input sections that go first."""
    with open(SCRIPT, "w") as f:
        f.write(HEADER)
        for (part, ordered, more), names in zip(PARTS, patterns):
            f.write("SECTIONS\n{\n  %s :\n  {\n" % ordered)
            for p in sorted(names) + more:
                f.write("    %s\n" % p)
            f.write("  }\n}\nINSERT BEFORE %s;\n" % part)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build",
                                                                                   "release"))
    for tool in ("valgrind", "perf", "tmux"):
        if shutil.which(tool) is None:
            print("needs %s" % tool, file=sys.stderr)
            return 2
    program = os.path.join(build, "program", "kalvosh")
    map_path = program + ".map"
    work = tempfile.mkdtemp()

    def link():
        subprocess.run(["cmake", "--build", build, "--target", "kalvosh"], check=True,
                       stdout=subprocess.DEVNULL)
        return [input_sections(map_path, part) for part, _, _ in PARTS]

    # Valgrind's accesses, found in a link without the order (any order finds the same sections).
    write_script([[] for _ in PARTS])
    parts = link()
    code, data = valgrind_touches(program, work)
    patterns = []
    for sections, touched in zip(parts, (code, data, data)):
        files = {s[3] for s in sections}
        hot = containing(touched, sections)
        for s in list(hot):
            hot.update(siblings(s, sections))
        patterns.append({pattern(s, files) for s in hot})
    # Then this machine's faults, until none is outside the order.
    for round in range(1, 50):
        write_script(patterns)
        parts = link()
        code, data = faulted(program, work)
        more = []
        for sections, names, touched in zip(parts, patterns, (code, data, data)):
            files = {s[3] for s in sections}
            more.append({pattern(s, files) for s in containing(touched, sections)} - names)
        print("round %d: %s sections ordered; %s more faulted" %
              (round, "/".join(str(len(names)) for names in patterns),
               "/".join(str(len(names)) for names in more)))
        if not any(more):
            break
        for names, new in zip(patterns, more):
            names |= new
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
