#!/usr/bin/env python3
"""Says why each test that CTest skipped was skipped.

Usage: ctest-summary.py JUNIT...

JUNIT is a file that `ctest --output-junit FILE` wrote (a relative FILE is taken from the build
directory: `ctest --preset ci --output-junit ctest-junit.xml` writes
build/ci/ctest-junit.xml). For every test that CTest reports as "(Skipped)", whether by its skip
exit code (SKIP_RETURN_CODE) or by its output (SKIP_REGULAR_EXPRESSION, as GoogleTest's skips
are), one line:

    skipped: <test name>: <reason>

The reason is the test's own, from its output as the file holds it:

- the last line that starts with "skipped: " or "SKIPPED: ", or has it after the name of the
  program that says it and a colon ("wine-run.sh: skipped: ..."): what follows is the reason;
- GoogleTest's "FILE:LINE: Skipped" line and the message under it (GTEST_SKIP() << "...").

A skipped test that gives no reason gets "(no reason given)" and makes the exit status 1, so that
no skip goes by unexplained; otherwise it is 0. Nothing is printed when nothing was skipped.
Tests that CTest did not run for other reasons (a missing program, a failed fixture) are failures
that CTest reports itself, and disabled tests are not skips: neither is listed. Exit status 2: a
file that cannot be read as CTest's JUnit file.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# "skipped: REASON", or "PROGRAM: skipped: REASON" as a program names itself on standard error.
REASON_LINE = re.compile(r"(?:.*?: )?(?:skipped|SKIPPED): (.*\S)")
# GoogleTest's "file.cc:27: Skipped" ("file.cc(27): Skipped" from MSVC builds); the message
# follows on the next lines, up to an empty line or GoogleTest's next "[ ... ]" line.
GTEST_SKIP_LINE = re.compile(r".+(?::\d+:|\(\d+\):) Skipped")


def skip_reason(output):
    """The last reason that the output gives for the skip, or None."""
    lines = output.splitlines()
    reason = None
    for at, line in enumerate(lines):
        said = REASON_LINE.fullmatch(line.rstrip())
        if said:
            reason = said.group(1)
        elif GTEST_SKIP_LINE.fullmatch(line.rstrip()):
            message = []
            for follow in lines[at + 1:]:
                if not follow.strip() or follow.startswith("[ "):
                    break
                message.append(follow.strip())
            if message:
                reason = "; ".join(message)
    return reason


def skipped_tests(path):
    """(name, output) of every test that the JUnit file shows CTest skipped, in its order."""
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        if case.get("status") != "notrun":
            continue
        skipped = case.find("skipped")
        message = skipped.get("message", "") if skipped is not None else ""
        # CTest's own words for the two ways a test skips itself.
        if message.startswith("SKIP_RETURN_CODE") or message == "SKIP_REGULAR_EXPRESSION_MATCHED":
            yield case.get("name", "?"), case.findtext("system-out") or ""


def main(paths):
    if not paths or any(p.startswith("-") for p in paths):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    unexplained = 0
    for path in paths:
        try:
            tests = list(skipped_tests(path))
        except (OSError, ElementTree.ParseError) as error:
            print("ctest-summary.py: %s: %s" % (path, error), file=sys.stderr)
            return 2
        for name, output in tests:
            reason = skip_reason(output)
            if reason is None:
                unexplained += 1
            print("skipped: %s: %s" % (name, reason or "(no reason given)"))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
