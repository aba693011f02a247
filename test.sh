#!/usr/bin/env bash
# Installs what is missing, then builds three trees and runs their tests:
#   1. the sanitizer debug build (AddressSanitizer and UndefinedBehaviorSanitizer, no
#      benchmarks; the formula library at -O1, the rest at -O0) in build/debug, and every
#      suite; arguments go to this ctest;
#   2. the libFuzzer targets, with clang in build/fuzz, each run for a time budget
#      (QX_FUZZ_SECONDS, tests/fuzz/CMakeLists.txt);
#   3. the suites labelled "threaded" under ThreadSanitizer (-O1) in build/tsan, running
#      their tests that start threads (tests/threaded_tests.txt).
# The debug tree builds and runs on every core in the foreground. The fuzz tree and then
# the ThreadSanitizer tree build from the start in the background, scheduled as idle
# work (chrt --idle): they take only the cycles the debug build and suites leave (tests
# that wait on sockets, timers, child programs, a display), and the rest once the suites
# end; a waking test takes its core back at once.
# Each tree's tests wait for its build and run with nothing beside them: the fuzz runs
# have a time budget, and three ThreadSanitizer tests take 6 to 11 GB each. A background
# build writes to build/<tree>.log, shown when it fails. Each stage line prints the time
# of the stage before; a background build prints its own when it ends.
# The benchmarks build in a tree of their own (CONTRIBUTING.md, "Benchmarks").
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/setup.sh
jobs=$(nproc)
lean=(-G Ninja -DQX_BUILD_BENCH=OFF -DQX_PCH=ON -DQX_UNITY=ON)
if command -v ld.mold >/dev/null; then lean+=(-DQX_MOLD=ON); elif command -v ld.gold >/dev/null; then lean+=(-DQX_GOLD=ON); fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
# stage NAME: prints the minutes and seconds the previous stage took, then NAME.
stage_start=$SECONDS
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
stage() {
  printf 'test.sh: %s, then %s\n' "$(minutes $((SECONDS - stage_start)))" "$1"
  stage_start=$SECONDS
}

fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz "${lean[@]}" -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_FUZZ=ON \
    -DQX_BUILD_GUI=OFF
  cmake --build build/fuzz -j "$jobs" --target fuzz_targets
}
tsan_build() {
  cmake -S . -B build/tsan "${lean[@]}" -DCMAKE_BUILD_TYPE=Tsan -DQX_BUILD_GUI=OFF
  cmake --build build/tsan -j "$jobs" --target threaded_suites
}
# behind TREE WAIT_PID: after the process WAIT_PID ends (none: 0), runs TREE_build as idle
# work with its output in build/TREE.log, then prints the time it took.
behind() {
  local tree=$1 start
  [ "$2" = 0 ] || tail --pid="$2" -f /dev/null
  start=$SECONDS
  chrt --idle -p 0 "$BASHPID"
  "${tree}_build" >"build/$tree.log" 2>&1
  printf 'test.sh: the %s build took %s in the background\n' "$tree" "$(minutes $((SECONDS - start)))"
}
# await TREE PID: waits for the background build of TREE; shows its log if it failed.
await() {
  if ! wait "$2"; then
    tail -n 60 "build/$1.log"
    echo "test.sh: the $1 build failed (whole log: build/$1.log)"
    exit 1
  fi
}
mkdir -p build
# Each background build in a process group of its own (set -m), which the end of this
# script, failed or not, stops whole.
set -m
fuzz_pid=0
if command -v clang++ >/dev/null; then
  behind fuzz 0 &
  fuzz_pid=$!
else
  echo "clang++ missing: fuzz targets skipped"
fi
behind tsan "$fuzz_pid" &
tsan_pid=$!
set +m
trap 'for pid in $fuzz_pid $tsan_pid; do [ "$pid" = 0 ] || kill -- -"$pid" 2>/dev/null || true; done' EXIT
trap 'exit 130' INT TERM

stage "the debug build (the fuzz, then the ThreadSanitizer build beside it)"
cmake -S . -B build/debug "${lean[@]}" -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_PRODUCT_OPT=-O1 -DQX_PRODUCT_OPT_LIBS=qx_formula >/dev/null
cmake --build build/debug -j "$jobs"
stage "the debug suites (the background builds beside them)"
ctest --test-dir build/debug --output-on-failure -j "$jobs" "$@"

if [ "$fuzz_pid" != 0 ]; then
  stage "the rest of the fuzz build"
  await fuzz "$fuzz_pid"
  fuzz_pid=0
  stage "the fuzz runs"
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
fi

stage "the rest of the ThreadSanitizer build"
await tsan "$tsan_pid"
tsan_pid=0
stage "the ThreadSanitizer suites"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded
stage "the end"
