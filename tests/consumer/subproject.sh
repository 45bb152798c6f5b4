#!/usr/bin/env bash
# A project that uses the libraries (subproject/) built three ways: with this tree inside its own
# build by add_subdirectory and by FetchContent (from this tree, no network), and against an
# installed prefix by find_package. In each, its program includes the headers as users write
# them (<kalvosh/check/kalvosh.h>, and <check/kalvosh.h> as before) next to a check/api.h of its
# own that comes first on its include path, links kalvosh::check and kalvosh::text, and runs.
# Inside its build the libraries leave alone what is the project's own:
#
#  - its cache: no build type set (it names none);
#  - its default target: the program kalvosh is not built;
#  - its `cmake --install`: its own program, nothing of the libraries;
#  - its packages: its CPack name and version, and none at all where it makes none (in the
#    FetchContent build).
#
#   subproject.sh PREFIX WORK   PREFIX: the libraries installed; WORK: a folder for the builds
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/scripts/progress.sh"
prefix=${1:?usage: subproject.sh PREFIX WORK}
work=${2:?usage: subproject.sh PREFIX WORK}

fail() {
  echo "consumer test, subproject: $*" >&2
  exit 1
}

# parent USE CMAKE_ARGS...: the using project built with the libraries taken by USE, and checked
# (-DPARENT_PACKAGE=OFF among the arguments: a project that makes no packages).
parent() {
  local use=$1 build="$work/parent-$1" packaged=ON
  shift
  [[ " $* " != *" -DPARENT_PACKAGE=OFF "* ]] || packaged=OFF
  # (An environment's CMAKE_BUILD_TYPE would be the project's own choice of a type.)
  quiet_step "subproject, $use: configuring" env -u CMAKE_BUILD_TYPE \
    cmake -S "$here/subproject" -B "$build" -DKALVOSH_USE="$use" "$@"
  # shellcheck disable=SC2046
  quiet_step "subproject, $use: building" cmake --build "$build" $(build_jobs)

  local output
  output=$("$build/parent" 2>&1) || fail "$use: the program failed: $output"
  [ "$output" = "parent: ok" ] || fail "$use: the program said: $output"

  local type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -z "$type" ] || fail "$use: the project's cache holds the build type \"$type\""
  local built
  built=$(find "$build" -type f -name kalvosh -perm -u+x)
  [ -z "$built" ] || fail "$use: the project's default target built the program: $built"

  cmake --install "$build" --prefix "$build/prefix" >/dev/null
  local installed
  installed=$(cd "$build/prefix" && find . ! -type d | LC_ALL=C sort)
  [ "$installed" = "./bin/parent" ] ||
    fail "$use: the project's install holds more than its program:"$'\n'"$installed"
  local cpack="$build/CPackConfig.cmake"
  if [ "$packaged" = ON ]; then
    if ! grep -qx 'set(CPACK_PACKAGE_NAME "kalvosh_parent")' "$cpack" ||
      ! grep -qx 'set(CPACK_PACKAGE_VERSION "7.1.0")' "$cpack"; then
      fail "$use: the project's package is not its own:" \
        "$(grep -E 'CPACK_PACKAGE_(NAME|VERSION) ' "$cpack")"
    fi
  elif [ -e "$cpack" ]; then
    fail "$use: the project makes no package, and its build has one:" \
      "$(grep -E 'CPACK_PACKAGE_(NAME|VERSION) ' "$cpack")"
  fi
  echo "subproject, $use: its own header kept, the libraries linked and run; the project's" \
    "cache, default target, install and package its own"
}

mkdir -p "$work"
parent add_subdirectory -DKALVOSH_SOURCE_DIR="$source_dir"
parent FetchContent -DKALVOSH_SOURCE_DIR="$source_dir" \
  -DFETCHCONTENT_SOURCE_DIR_KALVOSH="$source_dir" -DPARENT_PACKAGE=OFF
parent find_package -DCMAKE_PREFIX_PATH="$prefix"
