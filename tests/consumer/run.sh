#!/usr/bin/env bash
# The libraries as an outside project meets them, built with only a compiler and CMake (no tests,
# no presets):
#
#  1. the static libraries installed into a staging prefix; against them, with find_package and
#     with pkg-config alone, a program that uses every exported call (main.cc) and a shared
#     object (plugin.cc) with a program that links only that;
#  2. a project that builds this tree inside its own (add_subdirectory, FetchContent) or uses the
#     static install, and keeps its cache, install and package (subproject.sh);
#  3. the same as in 1 with the shared libraries (BUILD_SHARED_LIBS): the programs load them by
#     their SONAME;
#  4. the .deb of the shared build installed with dpkg (as root, where no kalvosh package is
#     installed yet), the same built against it from the system's own places, then the package
#     removed and nothing of it left.
#
# In each, the C interface's test program (tests/c/c_interface_test.c) is built as a C99 program,
# through the CMake package and through pkg-config, and the shared libraries are seen to export
# every call of its header with its version. The C++ program is built with g++ (libstdc++) and
# with clang++ -stdlib=libc++, both through both; the programs also run with KALVOSH_KERNEL set
# to a kernel and to a name that is none.
#
# Every program runs on a pseudo-terminal (run_on_pty.py): right answers, nothing but its own
# lines on the terminal, its own SIGINT handler run, the terminal left as it was. Around them:
#
#  - the public API, listed once in public_api.txt: the installed headers mark exactly those
#    names KALVOSH_API, the shared libraries (installed and from the .deb) export exactly those
#    symbols (`nm -D`), and every consumer program refers to each of them;
#  - the installed headers complete: every header that one names, in its comments too, is
#    installed;
#  - the installed files, of both installs, the .deb and the .tar.gz: exactly the program in
#    bin/, the public headers and those they include in include/kalvosh/, the libraries (with
#    their links) in lib/, the CMake package in lib/cmake/kalvosh/, the pkg-config files in
#    lib/pkgconfig/, the licence in share/doc/kalvosh/, and nothing else;
#  - find_package(kalvosh ...) against each install accepts and refuses versions and components
#    as the package's rules say (version/CMakeLists.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/scripts/progress.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALVOSH_LOG_DIR="$work/logs"

expected=("check: ok" "compiled mode and scan: ok" "number texts: ok" "many number texts: ok"
          "date and time texts: ok" "repeated character: ok" "version and kernel: ok"
          "own SIGINT handler ran: ok")
# The C interface's test program (tests/c/c_interface_test.c), built as an outside C99 program.
c_expected=("check: ok" "compiled mode: ok" "number texts: ok" "date and time texts: ok"
            "repeated character: ok" "version: ok" "floating-point environment: ok"
            "own SIGINT handler ran: ok")

fail() {
  echo "consumer test: $*" >&2
  exit 1
}

# needs FILE LIBRARY...: FILE's dynamic section names each LIBRARY as needed. needs_none FILE:
# it names no kalvosh library.
needs() {
  local file=$1 lib
  shift
  for lib in "$@"; do
    grep -q "(NEEDED).*\[$lib\]" <<<"$(readelf -d "$file")" || fail "$file does not load $lib"
  done
}
needs_none() {
  local dynamic
  dynamic=$(readelf -d "$1")
  if grep -q '(NEEDED).*kalvosh' <<<"$dynamic"; then
    fail "$1 loads a kalvosh library: $(grep '(NEEDED).*kalvosh' <<<"$dynamic")"
  fi
}

sorted() { LC_ALL=C sort -u; }

# api_symbols [LIBRARY]: the public API's symbols (public_api.txt), of LIBRARY or of both.
api_symbols() {
  sed -n "/^#/d; s/^${1:-kalvosh_[a-z]*} //p" "$here/public_api.txt" | sorted
}
# cpp_symbols [LIBRARY] and c_symbols [LIBRARY]: the C++ symbols of the list, and the C calls.
cpp_symbols() { api_symbols "$@" | grep '::' || true; }
c_symbols() { api_symbols "$@" | grep -v '::' || true; }

# symbols [NM_OPTION...] FILE: the (demangled) names in FILE's symbol table.
symbols() {
  nm -C "$@" | cut -c20- | sed 's/@.*//' | sorted
}

# check_marks INCLUDE_DIR: the declarations that the installed headers mark KALVOSH_API, in
# kalvosh/check/ and kalvosh/text/, declare exactly the names of the public API of kalvosh_check
# and kalvosh_text. A declaration's name is its first word directly followed by "(" (a call), or
# else its last word (a variable).
check_marks() {
  local lib marked listed difference
  for lib in check text; do
    marked=$(awk '
      /^[ \t]*(#|\/\/)/ { next }
      /KALVOSH_API/ { declaration = ""; open = 1 }
      open { declaration = declaration " " $0 }
      open && /;/ {
        open = 0
        if (match(declaration, /[A-Za-z_][A-Za-z0-9_]*\(/)) {
          print substr(declaration, RSTART, RLENGTH - 1)
        } else {
          sub(/[ \t]*;.*/, "", declaration)
          print substr(declaration, match(declaration, /[A-Za-z0-9_]+$/))
        }
      }' "$1/kalvosh/$lib"/*.h | sorted)
    listed=$(cpp_symbols "kalvosh_$lib" | sed 's/[[(].*//; s/.*:://' | sorted)
    difference=$(diff <(echo "$listed") <(echo "$marked") |
      sed -n "s/^< /  not marked KALVOSH_API: /p; s/^> /  marked KALVOSH_API, not in public_api.txt: /p" ||
      true)
    [ -z "$difference" ] || fail "the headers in $1/kalvosh/$lib:"$'\n'"$difference"
  done
  echo "$1: the headers mark the names of the public API KALVOSH_API, no other"
}

# check_exports LIBDIR: the shared libraries in LIBDIR export the public API, nothing less and
# nothing of their own.
check_exports() {
  local lib difference
  for lib in kalvosh_check kalvosh_text; do
    # (The symbol versions' own names, KALVOSH_2.0 and on, are no calls.)
    difference=$(diff <(api_symbols "$lib") <(symbols -D --defined-only "$1/lib$lib.so.$major" |
      grep -vx 'KALVOSH_[0-9.]*') |
      sed -n 's/^< /  not exported: /p; s/^> /  exported, not in public_api.txt: /p' || true)
    [ -z "$difference" ] || fail "$1/lib$lib.so.$major:"$'\n'"$difference"
  done
  echo "$1: the shared libraries export the $(api_symbols | wc -l) symbols of the public API," \
    "nothing else"
}

# check_uses PROGRAM KIND: PROGRAM refers to every symbol of the public API of KIND, cpp or c
# (defined in it when it linked the static libraries, to be found in theirs when it loads the
# shared ones).
check_uses() {
  local unused
  unused=$(LC_ALL=C comm -23 <("${2}_symbols") <(symbols "$1"))
  [ -z "$unused" ] || fail "$1 does not use:"$'\n'"  ${unused//$'\n'/$'\n'  }"
}

# public_headers INCLUDE_DIR: the installed paths of the public headers, check/kalvosh.h,
# text/value_text.h and the C interface's kalvosh.h, and of every header that they include, as
# found in INCLUDE_DIR (an installed include/kalvosh), where each names the others relative to
# its own folder.
public_headers() {
  local todo=(check/kalvosh.h text/value_text.h kalvosh.h) seen=" " header folder included
  while [ ${#todo[@]} -gt 0 ]; do
    header=$(realpath -m --relative-to="$1" "$1/${todo[0]}")
    todo=("${todo[@]:1}")
    [[ $seen == *" $header "* ]] && continue
    seen+="$header "
    echo "include/kalvosh/$header"
    if [ -f "$1/$header" ]; then
      folder=$(dirname "$header")
      while IFS= read -r included; do
        todo+=("$folder/$included")
      done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$1/$header")
    fi
  done
}

# check_mentions INCLUDE: every header that an installed header names, in an #include or in its
# comments (check/scan.h, kalvosh/kalvosh.h), is installed too, under INCLUDE/kalvosh or INCLUDE.
check_mentions() {
  local header mentioned missing=""
  while IFS= read -r header; do
    for mentioned in $(grep -oE '\b[a-z_]+/[a-z_0-9]+\.h\b' "$header" | sort -u); do
      [ -f "$1/kalvosh/$mentioned" ] || [ -f "$1/$mentioned" ] ||
        missing+=$'\n'"  ${header#"$1"/} names $mentioned"
    done
  done < <(find "$1" -name '*.h')
  [ -z "$missing" ] || fail "the installed headers name headers that are not installed:$missing"
  echo "$1: every header that the installed headers name is installed"
}

# expected_layout KIND: the files that an install of KIND (static or shared) holds, one a line
# in the form of check_layout below.
expected_layout() {
  local lib
  {
    echo "bin/kalvosh*"
    echo "$headers"
    for lib in kalvosh_check kalvosh_text; do
      if [ "$1" = static ]; then
        echo "$libdir/lib$lib.a"
      else
        echo "$libdir/lib$lib.so -> lib$lib.so.$major"
        echo "$libdir/lib$lib.so.$major -> lib$lib.so.$version"
        echo "$libdir/lib$lib.so.$version"
      fi
    done
    for lib in Config ConfigVersion Targets Targets-release; do
      echo "$libdir/cmake/kalvosh/kalvosh$lib.cmake"
    done
    echo "$libdir/pkgconfig/kalvosh.pc"
    echo "$libdir/pkgconfig/kalvosh-text.pc"
    echo "share/doc/kalvosh/LICENSE"
  } | sorted
}

# check_layout WHAT KIND TOP: the `tar -tv` listing on standard input (of an install, a package)
# holds exactly the files of expected_layout KIND below TOP (a pattern): each path without TOP,
# with "*" after an executable file, " -> target" after a symbolic link; folders left out.
check_layout() {
  local listed difference
  listed=$(awk -v top="$3" '$1 !~ /^d/ {
      path = $6
      sub(top, "", path)
      if ($1 ~ /^l/) path = path " -> " $8
      else if (substr($1, 4, 1) == "x") path = path "*"
      print path
    }' | sorted)
  difference=$(diff <(expected_layout "$2") <(echo "$listed") |
    sed -n 's/^< /  missing: /p; s/^> /  unexpected: /p' || true)
  [ -z "$difference" ] || fail "$1 does not hold what it should:"$'\n'"$difference"
  echo "$1: the $(wc -l <<<"$listed") files expected, nothing else"
}
installed_layout() {  # PREFIX KIND
  tar -C "$1" -cf - . | tar -tvf - | check_layout "$1" "$2" '^\./'
}

# versions NAME PREFIX: the CMake package in PREFIX takes and refuses versions and components
# as it should.
versions() {
  local output
  output=$(cmake -S "$here/version" -B "$work/versions-$1" -DKALVOSH_PREFIX="$2" \
    -DKALVOSH_VERSION="$version" 2>&1) && return
  echo "$output"
  fail "find_package in $2:"$'\n'"$(sed -n 's/^ *\(find_package(.*, expected .*\)/  \1/p' <<<"$output")"
}

# build_project NAME CMAKE_ARGS...: the library's own build of this tree, installed nowhere yet.
build_project() {
  local name=$1
  shift
  quiet_step "the libraries, $name: configuring" cmake -S "$source_dir" -B "$work/$name" "$@"
  # shellcheck disable=SC2046
  quiet_step "the libraries, $name: building" cmake --build "$work/$name" $(build_jobs)
}

# cmake_project DIR CMAKE_ARGS...: the consumer's CMake project built in DIR.
cmake_project() {
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" "$@" && cmake --build "$dir"
}

# consume NAME KIND [PREFIX]: builds and runs the consumers against the libraries installed in
# PREFIX (the system's own places when none is given); KIND is static or shared.
consume() {
  local name=$1 kind=$2 prefix=${3:-}
  local dir="$work/consumer-$name"
  local cmake_args=() pc_path=""
  if [ -n "$prefix" ]; then
    cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
    pc_path=$(dirname "$(find "$prefix" -name kalvosh.pc | head -n 1)")
  fi

  quiet_step "consumer, $name: find_package" cmake_project "$dir/cmake" "${cmake_args[@]}"
  quiet_step "consumer, $name: find_package by version and component" \
    versions "$name" "${prefix:-/usr}"

  # pkg-config finds the prefix from where the .pc files lie; the program sets its own standard,
  # and a shared library outside the system's places is found where pkg-config says it is.
  local flags rpath=()
  flags=$(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs kalvosh kalvosh-text)
  if [ -n "$prefix" ]; then
    rpath=("-Wl,-rpath,$(PKG_CONFIG_PATH="$pc_path" pkg-config --variable=libdir kalvosh)")
  fi
  mkdir -p "$dir/pc"
  echo "== consumer, $name: pkg-config ($flags)"
  # shellcheck disable=SC2086
  g++ -std=c++23 "$here/main.cc" $flags "${rpath[@]}" -o "$dir/pc/consumer"
  # shellcheck disable=SC2086
  g++ -std=c++20 -fPIC -fvisibility=hidden -shared "$here/plugin.cc" $flags "${rpath[@]}" \
    -o "$dir/pc/libconsumer_plugin.so"
  g++ "$here/plugin_host.cc" -L"$dir/pc" -lconsumer_plugin -Wl,-rpath,"$dir/pc" \
    -o "$dir/pc/plugin_host"

  # The same consumers built with clang++ and libc++, through the CMake package and through
  # pkg-config: the libraries take and give nothing of a standard library's, so the one build of
  # them serves both standard libraries.
  quiet_step "consumer, $name: libc++, find_package" cmake_project "$dir/cmake-libc++" \
    "${cmake_args[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++
  mkdir -p "$dir/pc-libc++"
  # shellcheck disable=SC2086
  clang++ -std=c++20 -stdlib=libc++ "$here/main.cc" $flags "${rpath[@]}" \
    -o "$dir/pc-libc++/consumer"

  # The C program through the CMake package and through pkg-config, with -iquote for the tables
  # of cases that it takes from this tree (its <kalvosh/kalvosh.h> comes from the install).
  quiet_step "consumer, $name: C, find_package" cmake -S "$source_dir/tests/c/consumer" \
    -B "$dir/c-cmake" -DKALVOSH_SOURCE_DIR="$source_dir" "${cmake_args[@]}"
  quiet_step "consumer, $name: C, building" cmake --build "$dir/c-cmake"
  # shellcheck disable=SC2086
  gcc -std=c99 -Wall -Wextra -pedantic -Werror -iquote "$source_dir" \
    "$source_dir/tests/c/c_interface_test.c" $flags -lm "${rpath[@]}" -o "$dir/pc/c_interface_test"

  local build
  for build in "$dir/c-cmake" "$dir/pc"; do
    check_uses "$build/c_interface_test" c
    python3 "$here/run_on_pty.py" "$build/c_interface_test" "${c_expected[@]}"
    if [ "$kind" = static ]; then
      needs_none "$build/c_interface_test"
    else
      needs "$build/c_interface_test" libkalvosh_check.so.2 libkalvosh_text.so.2
    fi
  done
  for build in "$dir/cmake" "$dir/pc" "$dir/cmake-libc++" "$dir/pc-libc++"; do
    check_uses "$build/consumer" cpp
    python3 "$here/run_on_pty.py" "$build/consumer" "${expected[@]}"
    if [[ $build == *libc++ ]]; then
      needs "$build/consumer" libc++.so.1
      # Through CMake nothing brings in libstdc++ beside libc++ (pkg-config's static libraries
      # name the C++ runtime for C programs, which a C++ program gets as well).
      if [[ $build == */cmake-libc++ ]] && grep -q '(NEEDED).*libstdc++' <<<"$(readelf -d "$build/consumer")"; then
        fail "$build/consumer loads libstdc++ beside libc++"
      fi
      [[ $build == */pc-libc++ ]] && continue
    fi
    python3 "$here/run_on_pty.py" "$build/plugin_host" "plugin: ok"
    needs "$build/plugin_host" libconsumer_plugin.so
    if [ "$kind" = static ]; then
      needs_none "$build/consumer"
      needs_none "$build/libconsumer_plugin.so"
    else
      needs "$build/consumer" libkalvosh_check.so.2 libkalvosh_text.so.2
      needs "$build/libconsumer_plugin.so" libkalvosh_check.so.2 libkalvosh_text.so.2
    fi
  done
  # KALVOSH_KERNEL: a kernel that every processor runs is taken, a name that is no kernel is
  # ignored, and neither makes the libraries write anything on the terminal.
  local forced
  for forced in portable no-such-kernel; do
    KALVOSH_KERNEL=$forced python3 "$here/run_on_pty.py" "$dir/pc/consumer" "${expected[@]}"
    KALVOSH_KERNEL=$forced python3 "$here/run_on_pty.py" "$dir/pc-libc++/consumer" "${expected[@]}"
    KALVOSH_KERNEL=$forced python3 "$here/run_on_pty.py" "$dir/pc/c_interface_test" \
      "${c_expected[@]}"
  done
}

build_project static
quiet_step "the libraries, static: installing" \
  cmake --install "$work/static" --prefix "$work/static-prefix"
# What the installs must hold, as this build names it.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$work/static/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
major=${version%%.*}
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
headers=$(public_headers "$work/static-prefix/include/kalvosh")
check_marks "$work/static-prefix/include"
check_mentions "$work/static-prefix/include"
installed_layout "$work/static-prefix" static
consume static static "$work/static-prefix"
# A project that takes this tree into its own build, or the static install.
bash "$here/subproject.sh" "$work/static-prefix" "$work/subproject"

build_project shared -DBUILD_SHARED_LIBS=ON
quiet_step "the libraries, shared: installing" \
  cmake --install "$work/shared" --prefix "$work/shared-prefix"
installed_layout "$work/shared-prefix" shared
check_exports "$work/shared-prefix/$libdir"
# Each call of the C interface's header is exported with the version it came in.
exported=$(readelf --dyn-syms -W "$(find "$work/shared-prefix" -name libkalvosh_check.so.2)" \
  "$(find "$work/shared-prefix" -name libkalvosh_text.so.2)")
# (The header's own inline helpers are no calls of the libraries.)
inline_helpers=$(sed -n 's/^static inline .*\b\(kalvosh_[a-z_]*\)(.*/\1/p' "$source_dir/kalvosh/kalvosh.h")
for call in $(grep -o '\bkalvosh_[a-z_]*(' "$source_dir/kalvosh/kalvosh.h" | tr -d '(' | sort -u |
  grep -vxF "$inline_helpers"); do
  grep -qE " $call@@KALVOSH_2\.0( |\$)" <<<"$exported" || fail "no shared library exports $call@@KALVOSH_2.0"
done
consume shared shared "$work/shared-prefix"
# The README's own CMake and pkg-config lines with the shared libraries in a prefix of their own,
# where the loader finds them only by what those lines say.
quiet_step "consumer, shared: the README's lines" \
  python3 "$source_dir/tests/readme/readme_examples.py" consumer --readme "$source_dir/README.md" \
  --work "$work/readme-shared" --cxx g++ --build "$work/shared"

quiet_step "packages of the shared build (cpack: .deb, .tar.gz)" \
  cpack --config "$work/shared/CPackConfig.cmake" -B "$work/shared"
deb=$(ls "$work"/shared/kalvosh_*.deb)
dpkg-deb -c "$deb" | check_layout "the .deb (under /usr)" shared '^\./usr/'
tar -tvzf "$(ls "$work"/shared/kalvosh-*.tar.gz)" | check_layout "the .tar.gz" shared '^[^/]*/'

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the .deb with dpkg needs root; run the test as root to try it"
  exit 0
fi
# Two test runs on one machine take turns here, so that neither finds the other's package.
exec 9>/tmp/kalvosh-consumer-deb.lock
flock 9
if grep -q installed <<<"$(dpkg-query -W -f='${Status}' kalvosh 2>/dev/null || true)"; then
  echo "skipped: a kalvosh package is installed already; the test leaves it alone"
  exit 0
fi
# Whatever happens from here on, the package goes again.
trap 'dpkg --purge kalvosh >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
step "the .deb: installing ($(basename "$deb"))" dpkg -i "$deb"
mapfile -t packaged < <(dpkg -L kalvosh)
grep -q 'libkalvosh_check.so.2 ' <<<"$(ldconfig -p)" || fail "ldconfig does not know libkalvosh_check.so.2"
check_exports "/usr/$libdir"
consume deb shared
step "the .deb: removing" dpkg --purge kalvosh
for path in "${packaged[@]}"; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path is left after the package's removal"; fi
done
if grep -q kalvosh <<<"$(ldconfig -p)"; then fail "ldconfig still lists a kalvosh library"; fi
echo "the .deb installed, served its consumers and went without a trace (${#packaged[@]} paths)"
