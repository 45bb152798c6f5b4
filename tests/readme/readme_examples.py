#!/usr/bin/env python3
"""The code examples of README.md, taken from it as it stands when the test runs, compiled and
run: an example whose call was renamed, or whose comment no longer says what the call gives,
fails the test.

Usage:
  readme_examples.py examples --readme README --work DIR --cxx CXX [--flags FLAGS]
                              --include DIR... --library FILE... [--cc CC [--cflags FLAGS]]
                              [--python PYTHON --python-path DIR]
  readme_examples.py consumer --readme README --work DIR --cxx CXX [--flags FLAGS]
                              --build BUILD_DIR [--cmake CMAKE]

`examples` compiles every ```cpp block with CXX (FLAGS, C++20, warnings as errors) against the
given include folders and library files, each block as a program of its own, and runs it. A
block with a main is compiled as it is. Any other block is a fragment: its #include lines go
on top (after those of the value check below), and the rest becomes the body of a main. In a
fragment, a one-line statement whose comment starts with a value, an integer or a string
literal,

    kalvosh::FirstDisallowed(" IVX-12 ", "R- ");    //  6: the position of that 1
    kalvosh::NumberText(-1, 7);                     // "-1 "

is a claim: the program checks that the expression gives that value. Errors and failed claims
name the README's own lines.

`examples` also compiles every ```c block, a whole program, with CC (C99, warnings as errors)
against the same folders, links it with CXX against the same libraries (the C++ compiler
brings the C++ runtime that static libraries need) and runs it: each line of it that calls
printf with a comment that starts with a value, as above, is a line that the program prints,
in that order. With --python and --python-path, every ```python block of doctest lines (>>>)
runs under that interpreter with the module found in that folder; without them such blocks are
left out, and the test says so.

`consumer` builds the README's examples as an outside project does, against the libraries of
BUILD_DIR installed into a prefix of its own (with CMAKE, `cmake` unless given): through the
README's ```cmake blocks (find_package and target_link_libraries in a project of one program)
and through its ```sh block that calls pkg-config, run as it is written with HOME set so that
its "$HOME/.local" is that prefix. The program is every fragment of the README, each in a
function of its own, run one after the other.
Exits 77 (skipped), after a line "skipped: REASON", where a sanitized build's libraries would
need the sanitizer's flags that the README's commands do not give, or a tool is missing.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys

SKIPPED = 77
README = "README.md"

FENCE = re.compile(r"^```(\S*)\s*$")
INCLUDE = re.compile(r"^\s*#\s*include\b")
MAIN = re.compile(r"\bint\s+main\s*\(")
# A statement and the value that its comment starts with: an integer, or a string literal.
CLAIM = re.compile(r"^(\s*)(\S.*?);\s*//\s*(-?\d+|\"(?:[^\"\\]|\\.)*\")(?=$|[\s:,.;])")
# What no claim starts with: a declaration or a statement that gives no value.
NOT_AN_EXPRESSION = re.compile(
    r"(static_assert|return|if|for|while|const|constexpr|auto|char|int|long|double|std::string"
    r"|kalvosh::CompiledMode)\b")

EXPECT = r"""#line 1 "(readme_examples.py: the check of an example's value)"
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace readme {
int failures = 0;

template <typename T>
void Show(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    const std::string_view text(value);
    std::fprintf(stderr, "\"%.*s\"", static_cast<int>(text.size()), text.data());
  } else if constexpr (std::is_signed_v<T>) {
    std::fprintf(stderr, "%lld", static_cast<long long>(value));
  } else {
    std::fprintf(stderr, "%llu", static_cast<unsigned long long>(value));
  }
}

// The value of an example's expression against the value its comment says.
template <typename T, typename U>
void Expect(const T& actual, const U& said, const char* where, const char* expression) {
  if (actual == static_cast<T>(said)) return;
  std::fprintf(stderr, "%s: %s gives ", where, expression);
  Show(actual);
  std::fprintf(stderr, ", the README says ");
  Show(static_cast<T>(said));
  std::fprintf(stderr, "\n");
  ++failures;
}
}  // namespace readme
"""


class Block:
    """A fenced block of the README: its language, its lines, and the README's line number of
    its first line."""

    def __init__(self, language, first_line, lines):
        self.language = language
        self.first_line = first_line
        self.lines = lines

    def where(self):
        return f"{README}:{self.first_line}"


def blocks(readme):
    """Every fenced block of the README, in its order."""
    found = []
    language = None
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, start=1):
            fence = FENCE.match(line.rstrip("\n"))
            if language is None:
                if fence:
                    language, first, lines = fence.group(1), number + 1, []
            elif fence and not fence.group(1):
                found.append(Block(language, first, lines))
                language = None
            else:
                lines.append(line.rstrip("\n"))
    if language is not None:
        sys.exit(f"{README}:{first - 1}: a ``` block that never ends")
    return found


def cpp_blocks(readme):
    found = [b for b in blocks(readme) if b.language in ("cpp", "c++")]
    if not found:
        sys.exit(f"{readme}: no ```cpp block found: the examples are no longer where this test "
                 "looks for them")
    return found


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def line_mark(number):
    return f'#line {number} "{README}"'


def fragment_parts(block):
    """A fragment's #include lines, and its other lines with every claim made a check, each line
    after a #line directive that gives its README line."""
    includes, body = [], []
    claims = 0
    for offset, line in enumerate(block.lines):
        number = block.first_line + offset
        if INCLUDE.match(line):
            includes += [line_mark(number), line]
            continue
        claim = CLAIM.match(line)
        if claim and not NOT_AN_EXPRESSION.match(claim.group(2)):
            indent, expression, said = claim.groups()
            line = (f"{indent}readme::Expect(({expression}), {said}, "
                    f"{c_string(f'{README}:{number}')}, {c_string(expression)});")
            claims += 1
        body += [line_mark(number), line]
    return includes, body, claims


def program_of(block):
    """The source of the program for one block, and how many claims it checks."""
    if MAIN.search("\n".join(block.lines)):
        return "\n".join([line_mark(block.first_line)] + block.lines) + "\n", 0
    includes, body, claims = fragment_parts(block)
    source = "\n".join([EXPECT] + includes + ["int main() {"] + body +
                       ["  return readme::failures == 0 ? 0 : 1;", "}"])
    return source + "\n", claims


def program_of_fragments(fragments):
    """One program of every fragment, each the body of a function of its own (its claims are
    checked as in `examples`)."""
    includes, functions, calls = [], [], []
    for index, block in enumerate(fragments):
        block_includes, body, _ = fragment_parts(block)
        includes += block_includes
        functions += [f"void Example{index}() {{"] + body + ["}"]
        calls.append(f"  Example{index}();")
    return "\n".join([EXPECT] + includes + functions + ["int main() {"] + calls +
                     ["  return readme::failures == 0 ? 0 : 1;", "}"]) + "\n"


def run(command, cwd=None, env=None, timeout=120):
    """The command's exit status and its output, both streams together."""
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        return -1, f"{expired.output or ''}\n(no end after {timeout} s)"
    return done.returncode, done.stdout


def library_flags(libraries):
    """The library files to link, and a run path for each shared one."""
    flags = list(libraries)
    for library in libraries:
        if ".so" in os.path.basename(library):
            flags.append("-Wl,-rpath," + os.path.dirname(os.path.abspath(library)))
    return flags


def check_block(index, block, args):
    """Compiles and runs one block; a message for each failure, or nothing."""
    source, claims = program_of(block)
    stem = os.path.join(args.work, f"example{index}")
    with open(stem + ".cc", "w", encoding="utf-8") as f:
        f.write(source)
    compile_command = ([args.cxx] + shlex.split(args.flags) +
                       ["-std=c++20", "-Wall", "-Wextra", "-Werror"] +
                       [f"-I{d}" for d in dict.fromkeys(args.include)] +
                       [stem + ".cc", "-o", stem] + library_flags(args.library))
    status, output = run(compile_command)
    if status != 0:
        return [f"{block.where()}: the example does not compile ({stem}.cc):\n{output}"]
    status, output = run([stem], timeout=60)
    if status != 0:
        return [f"{block.where()}: the example ends with status {status}:\n{output}"]
    print(f"{block.where()}: compiled and ran, {claims} values as the comments say")
    return []


# A line of a C example that prints, and the value its comment says it prints.
PRINTED = re.compile(r"\bprintf\(.*;\s*//\s*(-?\d+|\"(?:[^\"\\]|\\.)*\")(?=$|[\s:,.;])")


def check_c_block(index, block, args):
    """Compiles, links and runs one C example; a message for each failure, or nothing."""
    stem = os.path.join(args.work, f"c_example{index}")
    with open(stem + ".c", "w", encoding="utf-8") as f:
        f.write("\n".join([line_mark(block.first_line)] + block.lines) + "\n")
    expected = [m.group(1) for m in map(PRINTED.search, block.lines) if m]
    steps = [[args.cc] + shlex.split(args.cflags) +
             ["-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror"] +
             [f"-I{d}" for d in dict.fromkeys(args.include)] + ["-c", stem + ".c", "-o", stem + ".o"],
             [args.cxx] + shlex.split(args.flags) + [stem + ".o", "-o", stem] +
             library_flags(args.library)]
    for step in steps:
        status, output = run(step)
        if status != 0:
            return [f"{block.where()}: the C example does not build ({stem}.c):\n{output}"]
    status, output = run([stem], timeout=60)
    if status != 0:
        return [f"{block.where()}: the C example ends with status {status}:\n{output}"]
    printed = output.splitlines()
    if printed != expected:
        return [f"{block.where()}: the C example prints {printed!r}, its comments say "
                f"{expected!r}"]
    print(f"{block.where()}: C, compiled and ran, {len(expected)} lines as the comments say")
    return []


def check_python_block(index, block, args):
    """Runs one block of doctest lines; a message for each failure, or nothing."""
    path = os.path.join(args.work, f"python_example{index}.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(block.lines) + "\n")
    env = dict(os.environ, PYTHONPATH=args.python_path, PYTHONDONTWRITEBYTECODE="1")
    status, output = run([args.python, "-m", "doctest", path], env=env, timeout=60)
    if status != 0:
        return [f"{block.where()}: the Python example fails (its line 1 is the README's "
                f"{block.first_line}):\n{output}"]
    print(f"{block.where()}: Python, every line as the README shows it")
    return []


def examples(args):
    os.makedirs(args.work, exist_ok=True)
    found = [(check_block, b) for b in cpp_blocks(args.readme)]
    if args.cc:
        found += [(check_c_block, b) for b in blocks(args.readme) if b.language == "c"]
    python = [b for b in blocks(args.readme)
              if b.language == "python" and any(line.startswith(">>>") for line in b.lines)]
    if args.python and args.python_path:
        found += [(check_python_block, b) for b in python]
    elif python:
        print(f"{README}: the ```python examples are left out: no module given (--python-path)")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda item: item[1][0](item[0], item[1][1], args),
                                enumerate(found)))
    failures = [message for result in results for message in result]
    for message in failures:
        print(message)
    return 1 if failures else 0


def consumer(args):
    if re.search(r"-fsanitize", args.flags):
        print("skipped: the libraries are sanitized, and the README's commands do not give the "
              "sanitizer's flags")
        return SKIPPED
    found = blocks(args.readme)
    cmake_lines = [line for b in found if b.language == "cmake" for line in b.lines]
    pkg_config = [b for b in found if b.language == "sh" and "pkg-config" in "\n".join(b.lines)]
    if not cmake_lines or len(pkg_config) != 1:
        print(f"{README}: expected ```cmake blocks and one ```sh block with pkg-config, found "
              f"{len(cmake_lines)} cmake lines and {len(pkg_config)} such sh blocks")
        return 1
    compilers = shlex.split("\n".join(pkg_config[0].lines), comments=True)
    for tool in ["pkg-config"] + [c for c in ("g++", "clang++") if c in compilers]:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return SKIPPED

    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    prefix = os.path.join(home, ".local")
    status, output = run([args.cmake, "--install", args.build, "--prefix", prefix])
    if status != 0:
        print(f"installing {args.build} into {prefix} failed:\n{output}")
        return 1
    source = program_of_fragments([b for b in cpp_blocks(args.readme)
                                   if not MAIN.search("\n".join(b.lines))])

    failures = []
    # The README's CMake lines in a project of one program, app.
    project = os.path.join(args.work, "cmake")
    os.makedirs(project)
    with open(os.path.join(project, "app.cc"), "w", encoding="utf-8") as f:
        f.write(source)
    with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write("cmake_minimum_required(VERSION 3.25)\nproject(app LANGUAGES CXX)\n"
                "add_executable(app app.cc)\n" + "\n".join(cmake_lines) + "\n")
    build = os.path.join(project, "build")
    for step in ([args.cmake, "-S", project, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}",
                  f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_CXX_FLAGS={args.flags}"],
                 [args.cmake, "--build", build], [os.path.join(build, "app")]):
        status, output = run(step)
        if status != 0:
            failures.append(f"{README}, the ```cmake lines: {shlex.join(step)} failed:\n{output}")
            break
    else:
        print(f"{README}: the ```cmake lines built the examples against {prefix}, and they ran")

    # The README's pkg-config commands as written, in a folder with app.cc.
    folder = os.path.join(args.work, "pkg-config")
    os.makedirs(folder)
    with open(os.path.join(folder, "app.cc"), "w", encoding="utf-8") as f:
        f.write(source)
    env = dict(os.environ, HOME=home)
    env.pop("PKG_CONFIG_PATH", None)
    script = "set -e\n" + "\n".join(pkg_config[0].lines) + "\n./a.out\n"
    status, output = run(["bash", "-c", script], cwd=folder, env=env)
    if status != 0:
        failures.append(f"{pkg_config[0].where()}: the pkg-config commands, with HOME={home}, "
                        f"and the program they built failed:\n{output}")
    else:
        print(f"{pkg_config[0].where()}: the pkg-config commands built the examples, and they ran")
    for message in failures:
        print(message)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("what", choices=["examples", "consumer"])
    parser.add_argument("--readme", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--flags", default="")
    parser.add_argument("--include", nargs="+", default=[])
    parser.add_argument("--library", nargs="+", default=[])
    parser.add_argument("--cc")
    parser.add_argument("--cflags", default="")
    parser.add_argument("--python")
    parser.add_argument("--python-path")
    parser.add_argument("--build")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()
    if args.what == "examples":
        return examples(args)
    if not args.build:
        parser.error("consumer needs --build")
    return consumer(args)


if __name__ == "__main__":
    sys.exit(main())
