#!/usr/bin/env bash
# Builds the evaluator fuzz target with clang and runs it. Usage: run_eval_fuzz.sh <build dir> [seconds]
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1 secs=${2:-120}
mkdir -p "$out/eval_corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src/src" \
  "$src/tests/fuzz/formula_eval_fuzz.cpp" "$src"/src/formula/*.cpp "$src"/src/model/*.cpp \
  "$src"/src/bloomberg/*.cpp "$src"/src/platform/*.cpp $(pkg-config --libs icu-uc icu-i18n) -o "$out/formula_eval_fuzz"
printf 'LET(x,A1:C3,SUM(x))' >"$out/eval_corpus/seed1"
printf 'LAMBDA(f,f(f))(LAMBDA(g,g(g)))' >"$out/eval_corpus/seed2"
printf "IF(Data!A1>2,RIGHT(\"abc\",2),DATE(2024,1,31))&A3" >"$out/eval_corpus/seed3"
ASAN_OPTIONS=detect_leaks=1 "$out/formula_eval_fuzz" -max_total_time="$secs" -max_len=256 \
  -dict="$src/tests/fuzz/formula.dict" "$out/eval_corpus"
