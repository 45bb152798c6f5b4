#!/usr/bin/env python3
"""The scripts that guard the tree, run on small trees and CTest results made for each case: a
tree or a result that holds a fault must fail the script, which names the file or the test, and
the clean one must pass.

Usage:
  scripts_test.py layers --source DIR
  scripts_test.py lint --source DIR
  scripts_test.py summary --source DIR --cmake CMAKE --ctest CTEST --gtest-skips PROGRAM

DIR is the tree whose scripts/ are tested.

layers: scripts/check-layers.sh on a tree of every layer whose includes all go down, and on that
tree with one fault each: an include from the layer right above (for every layer), from the top
layer at the bottom, in a sub-folder, from an upper layer's sub-folder, relative, not named from
the root, in an .inc or .in file, written with blanks around the #. The script must fail on each,
naming the file and line of the fault and no other, and pass on the clean tree, counting all of
its sources (the build folder's left out).

lint: scripts/lint.sh --list on a tree and a build's compilation database that hold every kind
of file: what clang-format and each of clang-tidy's two lists get of each, and that a tree without
sources, or a database without the tree's files, fails.

summary: scripts/ctest-summary.py on JUnit files that CTest (CTEST) wrote for a project of
tests that skip themselves: GoogleTest's skips (PROGRAM, gtest_skips, its cases discovered as
the tree's are) and skips by exit code, with and without a reason, and tests that did not run
for other reasons. Each case's file holds some of those tests; a skip without a reason must make
the exit status 1, and every skip must be listed with its reason.

Every tree is tried twice, as a plain folder (the scripts then find the files themselves) and as
a git checkout (they take what git tracks). Exits 77 (skipped), after a line "skipped: REASON",
when git is not installed, once the plain folders have passed.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
SOURCE = None  # the tree whose scripts are tested

# --- Trees ---------------------------------------------------------------------------------------


def side_by_side():
    """How many scripts run at once: twice as many as there are processors, at most 8 (each
    mostly waits for the programs it starts)."""
    return max(1, min(8, 2 * len(os.sched_getaffinity(0))))


def make_tree(where, files, git):
    """The files (path: text) written under the folder `where`, as a git checkout of them all
    when `git` (a .gitignore in them stays in force)."""
    for path, text in files.items():
        full = os.path.join(where, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    if git:
        for command in (["init", "-q"], ["add", "-A"]):
            subprocess.run(["git", *command], cwd=where, env=environment(where), check=True)


def environment(tree):
    """The environment for the scripts and git in a tree of this test: git looks for no
    repository above the tree (the build folder that holds it may be in a checkout) and reads no
    configuration but the tree's own, and the scripts' python3 is this test's interpreter (not a
    version manager's launcher, which would look for one anew at every start)."""
    env = dict(os.environ)
    env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(os.path.abspath(tree))
    env["GIT_CONFIG_NOSYSTEM"] = "1"
    env["GIT_CONFIG_GLOBAL"] = os.devnull
    env["LC_ALL"] = "C"
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    return env


def run_script(command, tree):
    """(exit status, standard output and error) of a command run in the tree's environment."""
    done = subprocess.run(command, env=environment(tree), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=60)
    return done.returncode, done.stdout


def modes():
    """The ways a tree is made: a plain folder, and a git checkout where git is installed."""
    return [False, True] if shutil.which("git") else [False]


def mode_name(git):
    return "git checkout" if git else "folder"


def each_case(cases, try_case):
    """try_case(case, git) for every case in every mode, side by side; the failures, each a line
    that names the case and the mode."""
    work = [(case, git) for git in modes() for case in cases]
    with concurrent.futures.ThreadPoolExecutor(side_by_side()) as pool:
        found = pool.map(lambda item: try_case(*item), work)
        return ["%s (%s): %s" % (case[0], mode_name(git), problem)
                for (case, git), problem in zip(work, found) if problem]


def outcome(failures, passed):
    """The test's exit status, after a line for each failure, or the line `passed` followed by
    the ways the trees were made."""
    for failure in failures:
        print("FAILED: %s" % failure)
    if failures:
        return 1
    print("%s, each tree as a %s" % (passed, " and as a ".join(map(mode_name, modes()))))
    if not shutil.which("git"):
        print("skipped: the trees as git checkouts: git is not installed")
        return SKIPPED
    return 0


# --- scripts/check-layers.sh ---------------------------------------------------------------------

LAYERS = ["platform", "check", "text", "console", "report", "program"]
# A header of each layer, for the includes between them.
HEADER = {"platform": "platform/win32.h", "check": "check/kalvosh.h",
          "text": "text/value_text.h", "console": "console/writer.h", "report": "report/report.h",
          "program": "program/startup.h"}

# Every include goes down the layers or stays in its own; the folders around the layers include
# from any. Files that the check does not read hold what would fail it: the build folder's
# (generated beside their includers, or relative), and other kinds of file.
LAYERED_TREE = {
    "platform/win32.h": '#pragma once\n#include "platform/win32_calls.inc"\n',
    "platform/win32_calls.inc": "// One line for each call.\n",
    "platform/fpu.h": "#pragma once\n#include <cstdint>\n",
    "platform/terminal/terminal.h": '#pragma once\n#include "platform/win32.h"\n',
    "platform/terminal/terminal.cc": '#include "platform/terminal/terminal.h"\n'
                                     '#include "platform/fpu.h"\n',
    "check/kalvosh.h": '#pragma once\n#include <string_view>\n',
    "check/kalvosh.cc": '#include "check/kalvosh.h"\n#include "platform/fpu.h"\n'
                        '// #include "program/startup.h" is no include: a comment.\n',
    "check/version.h.in": '#define KALVOSH_VERSION "@PROJECT_VERSION@"\n',
    "text/value_text.h": '#pragma once\n#include "check/kalvosh.h"\n',
    "text/value_text.cc": '#include "text/value_text.h"\n#include "platform/fpu.h"\n',
    "console/writer.h": '#pragma once\n#include "platform/win32.h"\n#include "text/value_text.h"\n',
    "console/writer.cc": '#include "console/writer.h"\n',
    "console/testing/scripts.h": '#pragma once\n#include "console/writer.h"\n',
    "report/report.h": '#pragma once\n#include "console/writer.h"\n',
    "report/report.cc": '#include "report/report.h"\n  #  include "console/testing/scripts.h"\n',
    "report/testing/expected_report.cc.in": '#include "report/report.h"\n',
    "program/startup.h": '#pragma once\n#include "report/report.h"\n',
    "program/main.cc": '#include "program/startup.h"\n#include "platform/terminal/terminal.h"\n',
    "tests/e2e/terminal_probe.cc": '#include "program/startup.h"\n#include "platform/win32.h"\n',
    "bench/goals.cc": '#include "report/report.h"\n',
    "fuzz/writer_fuzzer.cc": '#include "console/testing/scripts.h"\n',
    "build/ci/report/testing/expected_report.cc": '#include "expected_report.h"\n'
                                                  '#include "../../../report/report.h"\n',
    "scripts/bench-terminal.py": '# #include "../program/startup.h"\n',
    "README.md": 'Write #include "check/kalvosh.h".\n',
    ".gitignore": "/build/\n",
}
LAYERED_SOURCES = sum(1 for path in LAYERED_TREE if not path.startswith("build/") and
                      re.search(r"\.(h|cc|inc|in)$", path))

# (what, the file that holds the fault, the file's text, its last line the fault).
LAYER_FAULTS = [
    *[("%s/ includes from %s/, the layer right above" % (low, high), "%s/above.cc" % low,
       '#include "%s/above.h"\n#include "%s"\n' % (low, HEADER[high]))
      for low, high in zip(LAYERS, LAYERS[1:])],
    ("the bottom layer includes from the top", "platform/fpu.h",
     '#pragma once\n#include "program/startup.h"\n'),
    ("a sub-folder includes from the layer right above", "platform/terminal/terminal.cc",
     '#include "platform/terminal/terminal.h"\n#include "check/kalvosh.h"\n'),
    ("a sub-folder two deep includes from a layer above", "console/testing/painted/console.h",
     '#pragma once\n#include "report/report.h"\n'),
    ("a layer includes from the sub-folder of one above", "text/value_text.cc",
     '#include "text/value_text.h"\n#include "console/testing/scripts.h"\n'),
    ("a relative include up and over", "check/kalvosh.cc",
     '#include "check/kalvosh.h"\n#include "../platform/fpu.h"\n'),
    ("a relative include of its own folder", "report/report.cc",
     '#include "report/report.h"\n#include "./report.h"\n'),
    ("a relative include in the middle, in tests/", "tests/e2e/terminal_probe.cc",
     '#include "program/startup.h"\n#include "program/../platform/win32.h"\n'),
    ("an include not named from the root", "console/writer.cc",
     '#include "console/writer.h"\n#include "writer.h"\n'),
    ("an .inc file includes from a layer above", "platform/win32_calls.inc",
     '// One line for each call.\n#include "check/kalvosh.h"\n'),
    ("an .in file includes from a layer above", "check/version.h.in",
     '#define KALVOSH_VERSION "@PROJECT_VERSION@"\n#include "text/value_text.h"\n'),
    ("an include with blanks around the #", "check/kalvosh.h",
     '#pragma once\n\t # \tinclude\t"console/writer.h"\n'),
]

# (what, the tree, what the script must do: None to pass, "FILE:LINE" to fail naming the fault
# there and nothing else, or a message to fail with).
LAYER_CASES = [
    ("the clean tree", LAYERED_TREE, None),
    *[(what, {**LAYERED_TREE, path: text}, "%s:%d" % (path, text.count("\n")))
      for what, path, text in LAYER_FAULTS],
    # A check of no file would pass whatever the tree held.
    ("a tree without sources", {"README.md": "No sources.\n"}, "no source file found"),
]

# "FILE:LINE: what is wrong", as the script names a fault.
NAMED = re.compile(r"^(\S+?):(\d+): ", re.M)


def try_layers(case, git):
    """The problem with check-layers.sh on the case's tree, or None."""
    _, files, want = case
    with tempfile.TemporaryDirectory(prefix="kalvosh-layers-") as where:
        tree = os.path.join(where, "tree")
        make_tree(tree, files, git)
        status, output = run_script(["bash", os.path.join(SOURCE, "scripts/check-layers.sh"),
                                     tree], tree)
    named = sorted("%s:%s" % m.groups() for m in NAMED.finditer(output))
    if want is None:
        passed = re.search(r"^layer check passed: (\d+) files", output, re.M)
        if status != 0 or not passed or named:
            return "exit status %d\n%s" % (status, output)
        if int(passed.group(1)) != LAYERED_SOURCES:
            return "%s of the %d sources checked" % (passed.group(1), LAYERED_SOURCES)
    elif NAMED.match(want + ": "):
        if status != 1 or named != [want]:
            return "exit status %d, named %s, not %s\n%s" % (status, named, want, output)
    elif status != 1 or want not in output:
        return "exit status %d, not 1 with \"%s\"\n%s" % (status, want, output)
    return None


def case_layers():
    failures = each_case(LAYER_CASES, try_layers)
    return outcome(failures, "%d trees judged as they should be" % len(LAYER_CASES))


# --- scripts/lint.sh ------------------------------------------------------------------------------

# How a file is compiled in the build's database (build/ci of the tree), each a way that CMake
# writes an entry: "once" as the native build compiles a source; "twin", a second time with the
# same flags into another object (a library's twin); "flags", a second time with other flags;
# "relative", named from the entry's folder; "arguments", a list instead of a command line.
COMPILE = {
    "once": {},
    "twin": {"object": "twin"},
    "flags": {"flags": ["-DKALVOSH_SOFTWARE_X87"]},
    "relative": {"relative": True},
    "arguments": {"arguments": True},
}

# (what it is, the file, how the build's database compiles it, what `lint.sh --list` gives for
# it: "format" for clang-format, "analyzed" and "tests" for clang-tidy's lists, once for each
# compilation that is checked).
LINT_FILES = [
    ("a layer's source", "check/kalvosh.cc", ["once"], ["format", "analyzed"]),
    ("a source in a sub-folder", "platform/terminal/terminal.cc", ["once"],
     ["format", "analyzed"]),
    ("a source two folders deep", "console/testing/painted/console.cc", ["once"],
     ["format", "analyzed"]),
    ("a header", "check/kalvosh.h", [], ["format"]),
    ("a header in a sub-folder", "platform/terminal/terminal.h", [], ["format"]),
    ("a unit test", "text/value_text_test.cc", ["once"], ["format", "tests"]),
    ("a unit test in a sub-folder", "platform/terminal/terminal_answers_test.cc", ["once"],
     ["format", "tests"]),
    ("a benchmark", "bench/goals.cc", ["once"], ["format", "tests"]),
    ("a tests' helper", "tests/e2e/pty_leader.cc", ["once"], ["format", "analyzed"]),
    ("a Windows source, not in the native build", "platform/win32/calls.cc", [], ["format"]),
    ("a source compiled twice with the same flags", "platform/standin/system.cc",
     ["once", "twin"], ["format", "analyzed"]),
    ("a source compiled twice with other flags", "text/number_text.cc", ["once", "flags"],
     ["format", "analyzed", "analyzed"]),
    ("a source named from its build folder", "report/report.cc", ["relative"],
     ["format", "analyzed"]),
    ("a source given with arguments", "console/writer.cc", ["arguments"],
     ["format", "analyzed"]),
    ("a file generated into the build folder", "build/ci/report/testing/expected_report.cc",
     ["once"], []),
    ("a layer's name in the build folder", "build/ci/check/version_test.cc", ["once"], []),
    ("a dependency built in the build folder", "build/ci/_deps/googletest/gtest-all.cc",
     ["once"], []),
    ("a template of a generated source", "report/testing/expected_report.cc.in", [], []),
    ("a list of calls", "platform/win32_calls.inc", [], []),
    ("a script", "scripts/bench-terminal.py", [], []),
]
# Compiled, but not a file of the tree.
OUTSIDE = "/usr/src/googletest/googletest/src/gtest-all.cc"


def database_entry(tree, path, how):
    """The build's database entry for compiling the file `path` (absolute, or relative to the
    tree) as COMPILE[how] says."""
    way = COMPILE[how]
    full = os.path.join(tree, path)
    directory = os.path.join(tree, "build/ci", path.split("/")[0])
    obj = "CMakeFiles/%s.dir/%s.o" % (way.get("object", "kalvosh"), os.path.basename(path))
    arguments = ["/usr/bin/c++", "-I" + tree, "-O2", "-g", *way.get("flags", []), "-std=c++20",
                 "-o", obj, "-c", full]
    entry = {"directory": directory}
    if way.get("arguments"):
        entry["arguments"] = arguments
    else:
        entry["command"] = " ".join(arguments)
    entry["file"] = os.path.relpath(full, directory) if way.get("relative") else full
    return entry


def lint_tree(tree, files, git):
    """The tree of the LINT_FILES rows given, and its build's database (which also compiles a
    file outside the tree)."""
    make_tree(tree, {path: "// %s\n" % what for what, path, _, _ in files}, git=False)
    entries = [database_entry(tree, path, how) for _, path, ways, _ in files for how in ways]
    entries.append(database_entry(tree, OUTSIDE, "once"))
    make_tree(tree, {".gitignore": "/build/\n",
                     "build/ci/compile_commands.json": json.dumps(entries, indent=2)}, git)


# (what, the LINT_FILES rows of the tree and its database, and what the script must do: None to
# list each file as the rows say, or a message to fail with).
LINT_CASES = [
    ("every kind of file", LINT_FILES, None),
    # Neither check may pass on no file.
    ("a tree without sources", [("a script", "scripts/run.sh", [], [])],
     "no source file found"),
    ("a database without the tree's files", [("a header", "check/kalvosh.h", [], [])],
     "no project file"),
]


def try_lint(case, git):
    """The problems with lint.sh's list of the case's tree, or None."""
    _, files, want = case
    with tempfile.TemporaryDirectory(prefix="kalvosh-lint-") as where:
        tree = os.path.realpath(os.path.join(where, "tree"))
        lint_tree(tree, files, git)
        status, output = run_script(["bash", os.path.join(SOURCE, "scripts/lint.sh"), "--list",
                                     "build/ci", tree], tree)
    if want is not None:
        if status != 1 or want not in output:
            return "exit status %d, not 1 with \"%s\"\n%s" % (status, want, output)
        return None
    if status != 0:
        return "exit status %d\n%s" % (status, output)
    listed = collections.defaultdict(list)
    for line in output.splitlines():
        check_name, _, path = line.partition(" ")
        listed[path].append(check_name)
    problems = []
    for what, path, _, checks in files:
        got = sorted(listed.pop(path, []))
        if got != sorted(checks):
            problems.append("%s, %s: %s, not %s" % (what, path, got or "nothing",
                                                     sorted(checks) or "nothing"))
    problems += ["%s listed: %s" % (path, checks) for path, checks in listed.items()]
    return "\n  ".join([""] + problems) if problems else None


def case_lint():
    failures = each_case(LINT_CASES, try_lint)
    return outcome(failures, "%d kinds of file listed as they should be, and trees without "
                   "files refused" % len(LINT_FILES))


# --- scripts/ctest-summary.py --------------------------------------------------------------------

# A project of tests that skip themselves, as the tree's tests do: GoogleTest's cases, discovered
# as the tree's are (each case a test, skipped by GoogleTest's own output), and programs that
# skip by exit code 77 after a line that says why; and tests that do not run for other reasons.
SUMMARY_PROJECT = r"""
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
include(GoogleTest)
add_executable(gtest_skips IMPORTED)
set_target_properties(gtest_skips PROPERTIES IMPORTED_LOCATION "${GTEST_SKIPS}")
gtest_discover_tests(gtest_skips DISCOVERY_MODE PRE_TEST)

add_test(NAME code.reason COMMAND sh -c "echo 'skipped: tmux is not installed'; exit 77")
add_test(NAME code.named COMMAND sh -c "echo 'wine-run.sh: skipped: no 32-bit Wine' >&2; exit 77")
add_test(NAME code.last
         COMMAND sh -c "echo 'skipped: a first guess'; echo 'SKIPPED: the last word'; exit 77")
add_test(NAME code.none COMMAND sh -c "echo 'a line that says nothing of a skip'; exit 77")
set_tests_properties(code.reason code.named code.last code.none PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME other.fails COMMAND sh -c "echo 'skipped: no skip, a failure'; exit 1")
add_test(NAME other.missing COMMAND /nonexistent/kalvosh-skips-program)
add_test(NAME other.disabled COMMAND sh -c "exit 77")
set_tests_properties(other.disabled PROPERTIES DISABLED TRUE SKIP_RETURN_CODE 77)
add_test(NAME other.setup COMMAND sh -c "exit 1")
add_test(NAME other.needs_setup COMMAND sh -c "echo 'skipped: never run'; exit 77")
set_tests_properties(other.setup PROPERTIES FIXTURES_SETUP setup)
set_tests_properties(other.needs_setup PROPERTIES FIXTURES_REQUIRED setup SKIP_RETURN_CODE 77)
"""

GTEST_NO_REASON = "skipped: Skips.WithoutReason: (no reason given)"
CODE_NO_REASON = "skipped: code.none: (no reason given)"
# (what, the tests of each JUnit file given to the script, its exit status, its output's lines).
SUMMARY_CASES = [
    ("GoogleTest's skip with a reason", [["Skips.WithReason"]], 0,
     ["skipped: Skips.WithReason: no terminal here"]),
    ("GoogleTest's skip with a reason on two lines", [["Skips.WithReasonOnTwoLines"]], 0,
     ["skipped: Skips.WithReasonOnTwoLines: no terminal here; and no tmux"]),
    ("GoogleTest's skip without a reason", [["Skips.WithoutReason"]], 1, [GTEST_NO_REASON]),
    ("a skip by exit code with a reason", [["code.reason"]], 0,
     ["skipped: code.reason: tmux is not installed"]),
    ("a skip by exit code, the reason after the program's name", [["code.named"]], 0,
     ["skipped: code.named: no 32-bit Wine"]),
    ("a skip by exit code with two reasons", [["code.last"]], 0,
     ["skipped: code.last: the last word"]),
    ("a skip by exit code without a reason", [["code.none"]], 1, [CODE_NO_REASON]),
    ("tests that passed, failed, or did not run for other reasons",
     [["Skips.Passes", "other.fails", "other.missing", "other.disabled", "other.setup",
       "other.needs_setup"]], 0, []),
    ("skips without a reason among others, in two files",
     [["Skips.WithReason", "Skips.WithoutReason", "Skips.Passes"],
      ["code.reason", "code.none", "other.fails"]], 1,
     ["skipped: Skips.WithReason: no terminal here", GTEST_NO_REASON,
      "skipped: code.reason: tmux is not installed", CODE_NO_REASON]),
]


def junit_of(whole, tests, path):
    """A JUnit file at `path` of the tests named, as CTest wrote them into the file `whole`."""
    suite = ElementTree.parse(whole).getroot()
    for case in list(suite.iter("testcase")):
        if case.get("name") not in tests:
            suite.remove(case)
    found = [case.get("name") for case in suite.iter("testcase")]
    if sorted(found) != sorted(tests):
        raise RuntimeError("CTest's file holds %s of the tests %s" % (found, tests))
    ElementTree.ElementTree(suite).write(path, encoding="UTF-8", xml_declaration=True)


def case_summary(cmake, ctest, gtest_skips):
    failures = []
    summary = os.path.join(SOURCE, "scripts/ctest-summary.py")
    with tempfile.TemporaryDirectory(prefix="kalvosh-summary-") as where:
        project, build = os.path.join(where, "project"), os.path.join(where, "build")
        make_tree(project, {"CMakeLists.txt": SUMMARY_PROJECT}, git=False)
        subprocess.run([cmake, "-S", project, "-B", build, "-DGTEST_SKIPS=" + gtest_skips],
                       stdout=subprocess.DEVNULL, check=True)
        whole = os.path.join(where, "ctest-junit.xml")
        # Some of the tests fail, as they should: CTest's exit status says nothing here.
        subprocess.run([ctest, "--test-dir", build, "-j4", "--output-junit", whole],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for number, (what, files, want_status, want_lines) in enumerate(SUMMARY_CASES):
            paths = []
            for i, tests in enumerate(files):
                paths.append(os.path.join(where, "case%d-%d.xml" % (number, i)))
                junit_of(whole, tests, paths[-1])
            done = subprocess.run([sys.executable, summary, *paths], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=60)
            lines = done.stdout.splitlines()
            if done.returncode != want_status or lines != want_lines:
                failures.append("%s: exit status %d, lines %s; not %d, %s%s"
                                % (what, done.returncode, lines, want_status, want_lines,
                                   "\n" + done.stderr if done.stderr else ""))
        # A file that is not CTest's JUnit file, or no file at all: exit status 2.
        not_junit = os.path.join(where, "not-junit.xml")
        with open(not_junit, "w") as f:
            f.write("<testsuite><testcase name='cut off'")
        for what, path in [("a file that is not XML", not_junit),
                           ("a file that is not there", os.path.join(where, "missing.xml"))]:
            done = subprocess.run([sys.executable, summary, path], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=60)
            if done.returncode != 2 or path not in done.stderr:
                failures.append("%s: exit status %d\n%s" % (what, done.returncode, done.stderr))
    for failure in failures:
        print("FAILED: %s" % failure)
    if failures:
        return 1
    print("%d cases summed up as they should be" % (len(SUMMARY_CASES) + 2))
    return 0


def main():
    global SOURCE
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table", choices=["layers", "lint", "summary"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--ctest", default="ctest")
    parser.add_argument("--gtest-skips")
    args = parser.parse_args()
    SOURCE = os.path.abspath(args.source)
    if args.table == "layers":
        return case_layers()
    if args.table == "lint":
        return case_lint()
    if not args.gtest_skips:
        parser.error("summary needs --gtest-skips")
    return case_summary(args.cmake, args.ctest, os.path.abspath(args.gtest_skips))


if __name__ == "__main__":
    sys.exit(main())
