#!/usr/bin/env bash
# threaded_tests.sh BUILD_DIR [JOBS]: writes tests/threaded_tests.txt, the tests of the
# suites labelled "threaded" that start a thread (in the suite's process or in a program
# it runs), which the ThreadSanitizer tree runs (tests/CMakeLists.txt).
#
# Each test runs alone, in a process of its own (a thread pool started by an earlier
# test would hide it otherwise), in BUILD_DIR (a debug tree built with every suite), with
# thread_census.c preloaded. Run it again when tests that start threads come or go;
# a test that fails here is listed too, and named on the standard error.
#
# threaded_tests.sh --check BUILD_DIR: fails when the list names a test that the suites
# of BUILD_DIR no longer have (a renamed test would leave ThreadSanitizer's runs unseen).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
list="$root/tests/threaded_tests.txt"

# names SUITE_PROGRAM: its tests, one "Suite.Test" a line. --gtest_list_tests prints
# "Suite." lines, then "  Test" lines; either may end in a "# ..." note.
names() {
  "$1" --gtest_list_tests | sed -E 's/ *#.*//' | awk '/^[^ ]/ { prefix = $1; next } /^  / { print prefix $1 }'
}

if [ "${1:-}" = "--check" ]; then
  build="$(cd "$2" && pwd)"
  gone=0
  for suite in $(grep -v '^#' "$list" | cut -d' ' -f1 | sort -u); do
    while read -r test; do
      echo "threaded_tests.txt names $suite $test, which $build/tests/$suite does not have"
      gone=1
    done < <(comm -23 <(grep "^$suite " "$list" | cut -d' ' -f2 | sort) <(names "$build/tests/$suite" | sort))
  done
  exit $gone
fi
build="$(cd "$1" && pwd)"
jobs="${2:-$(nproc)}"
suites=(files_tests formula_tests bloomberg_tests assistant_tests app_tests macros_tests)
# The suites that start the program on the single-instance port run one test at a time.
serial=" app_tests "
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O1 -o "$work/thread_census.so" "$here/thread_census.c" -ldl

# one SUITE TEST: runs the test, leaving a line in $work/found when it started a thread.
one() {
  local suite=$1 test=$2 note="$work/census.$BASHPID"
  rm -f "$note"
  local code=0
  (cd "$build/tests" && QX_TEST=1 QX_THREAD_CENSUS="$note" LD_PRELOAD="$work/thread_census.so" \
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 "./$suite" --gtest_filter="$test" >"$note.out" 2>&1) || code=$?
  if [ $code -ne 0 ]; then
    echo "threaded_tests.sh: $suite $test failed ($code): listed" >&2
    echo "$suite $test" >>"$work/found"
  elif [ -f "$note" ] && grep -q "^$build/" "$note"; then
    echo "$suite $test" >>"$work/found"
  fi
  rm -f "$note" "$note.out"
}
export -f one
export build work

: >"$work/found"
for suite in "${suites[@]}"; do
  names "$build/tests/$suite" | sed "s/^/$suite /" >"$work/list.$suite"
  p=$jobs
  [[ "$serial" == *" $suite "* ]] && p=1
  xargs -P "$p" -L 1 bash -c 'one "$0" "$1"' <"$work/list.$suite"
done
{
  echo "# The tests that start a thread, by suite: tests/support/thread_census/threaded_tests.sh"
  echo "# writes this file (see there). The ThreadSanitizer tree runs these only."
  sort -u "$work/found"
} >"$list"
echo "threaded_tests.sh: $(grep -vc '^#' "$list") tests start threads"
