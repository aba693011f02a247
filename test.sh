#!/usr/bin/env bash
# Installs what is missing, then, on every core of the machine:
#   1. builds the sanitizer debug build (AddressSanitizer and UndefinedBehaviorSanitizer,
#      no benchmarks; the formula library at -O1, the rest at -O0) in build/debug and
#      runs every suite; arguments go to this ctest;
#   2. builds the libFuzzer targets with clang in build/fuzz and runs each for a time
#      budget (QX_FUZZ_SECONDS, tests/fuzz/CMakeLists.txt);
#   3. builds the suites labelled "threaded" under ThreadSanitizer (-O1) in build/tsan and runs
#      their tests that start threads (tests/threaded_tests.txt).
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
stage() {
  local spent=$((SECONDS - stage_start))
  printf 'test.sh: %dm%02ds, then %s\n' $((spent / 60)) $((spent % 60)) "$1"
  stage_start=$SECONDS
}

stage "the debug build"
cmake -S . -B build/debug "${lean[@]}" -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_PRODUCT_OPT=-O1 -DQX_PRODUCT_OPT_LIBS=qx_formula >/dev/null
cmake --build build/debug -j "$jobs"
stage "the debug suites"
ctest --test-dir build/debug --output-on-failure -j "$jobs" "$@"

if command -v clang++ >/dev/null; then
  stage "the fuzz build"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz "${lean[@]}" -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_FUZZ=ON \
    -DQX_BUILD_GUI=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzz_targets
  stage "the fuzz runs"
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
else
  echo "clang++ missing: fuzz targets skipped"
fi

stage "the ThreadSanitizer build"
cmake -S . -B build/tsan "${lean[@]}" -DCMAKE_BUILD_TYPE=Tsan -DQX_BUILD_GUI=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_suites
stage "the ThreadSanitizer suites"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded
stage "the end"
