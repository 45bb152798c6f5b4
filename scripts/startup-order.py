#!/usr/bin/env python3
"""Writes program/startup_order.ld, the linker script that puts the code the native program runs
first in its file, together: the C library's start-up, the program's own code, what its run
calls and what runs at its end. A run maps the program's file 64 KiB around each page it
touches, and the C library's start-up alone touches functions spread over the whole library, so
without the order a run holds nearly all of the program's code in memory.

The code a run touches is found in two ways: every instruction of a run under valgrind's lackey
(which sees no vDSO and offers the processor's features of its own, so the C library takes a few
other roads there), then, on this machine, the page faults of real runs on code outside the
ordered part, added and relinked until a run faults there no more. Runs in a tmux pane (the
terminal's road, with the cursor question) and with every standard handle on /dev/null.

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
/* The code a run of the native program touches, first in its file and together (written by
   scripts/startup-order.py; run it again after changes to what the program calls). A run maps
   the file 64 KiB around each page it touches: without this order the C library's start-up,
   spread over the whole library, brings in nearly all of the program's code. Sections named
   here that a link does not have are passed over; code missing here only costs memory. The
   code run at the process's end (.fini) comes along, from its usual place after all other code. */
SECTIONS
{
  .text.startup_order :
  {
"""
FOOTER = """\
    KEEP (*(SORT_NONE(.fini)))
  }
}
INSERT BEFORE .text;
"""


def input_sections(map_path):
    """The input sections of the map's code (its output sections .text and .text.*): a list of
    (address, size, section name, file), the file as the map names it."""
    sections = []
    in_code = False
    pending = None
    for line in open(map_path):
        if not line.startswith(" "):
            in_code = re.match(r"^\.text(\.\S+)?\s", line) is not None or (
                in_code and line.strip() == "")
            pending = None
            continue
        if not in_code:
            continue
        m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            sections.append((int(m[2], 16), int(m[3], 16), m[1], m[4].strip()))
            pending = None
            continue
        m = re.match(r"^ (\.\S+)\s*$", line)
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


def runs(command, work):
    """`command` run once in a tmux pane and once with its standard handles on /dev/null."""
    in_pane(command, work)
    subprocess.run(command, shell=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def valgrind_code(program, work):
    """The addresses of the instructions that runs of `program` execute under valgrind."""
    addresses = set()
    for log in ("pane", "null"):
        path = os.path.join(work, "lackey-%s.log" % log)
        command = ("valgrind --tool=lackey --trace-mem=yes --vex-guest-chase=no --log-file=%s %s"
                   % (path, program))
        if log == "pane":
            in_pane(command, work)
        else:
            subprocess.run(command, shell=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        for line in open(path):
            if line.startswith("I "):
                addresses.add(int(line.split()[1].split(",")[0], 16))
    return addresses


def faulted_code(program, work):
    """The addresses of the code whose pages faulted in real runs of `program`."""
    addresses = set()
    for log in ("pane", "null"):
        data = os.path.join(work, "faults-%s.data" % log)
        command = "perf record -q -o %s -e exceptions:page_fault_user %s" % (data, program)
        if log == "pane":
            in_pane(command, work)
        else:
            subprocess.run(command, shell=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        trace = subprocess.run(["perf", "script", "-i", data, "-F", "trace"],
                               capture_output=True, text=True, check=True).stdout
        for m in re.finditer(r"address=0x([0-9a-f]+) ip=0x[0-9a-f]+ error_code=0x([0-9a-f]+)",
                             trace):
            if int(m[2], 16) & 0x10:  # an instruction fetch
                addresses.add(int(m[1], 16))
    return addresses


def write_script(patterns):
    with open(SCRIPT, "w") as f:
        f.write(HEADER)
        for p in sorted(patterns):
            f.write("    %s\n" % p)
        f.write(FOOTER)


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
        sections = input_sections(map_path)
        return sections, {s[3] for s in sections}

    # Valgrind's instructions, found in a link without the order (any order finds the same
    # sections).
    write_script([])
    sections, files = link()
    hot = containing(valgrind_code(program, work), sections)
    for s in list(hot):
        hot.update(siblings(s, sections))
    patterns = {pattern(s, files) for s in hot}
    # Then this machine's faults, until none is outside the order.
    for round in range(1, 50):
        write_script(patterns)
        sections, files = link()
        ordered = [s for s in sections if pattern(s, files) in patterns]
        end = max(s[0] + s[1] for s in ordered)
        outside = {pattern(s, files) for s in containing(faulted_code(program, work), sections)
                   if s[0] >= end}
        print("round %d: %d sections, %d KiB; %d more faulted" %
              (round, len(patterns), sum(s[1] for s in ordered) // 1024, len(outside)))
        if not outside - patterns:
            break
        patterns |= outside
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
