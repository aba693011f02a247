#!/usr/bin/env bash
# Builds the Arrow reader's libFuzzer target with clang and runs it for a fixed
# number of inputs, seeded with files that polars and pyarrow wrote.
# Usage: run_arrow_fuzz.sh <source dir> <build dir> <runs>. Exits 77 (skipped) without clang.
set -euo pipefail
src=$1 out=$2 runs=$3
command -v clang++ >/dev/null || { echo "clang++ missing: fuzz run skipped"; exit 77; }
mkdir -p "$out"
bin="$out/arrow_read_fuzz"
sources=("$src/tests/fuzz/arrow_read_fuzz.cpp" "$src"/src/arrow/arrow_ipc_reader.cpp "$src"/src/arrow/arrow_values.cpp
         "$src"/src/arrow/arrow_inflate.cpp "$src/src/platform/utf8.cpp")
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/src/arrow/*.h; do [ "$f" -nt "$bin" ] && stale=1; done
if [ "$stale" = 1 ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "${sources[@]}" $(pkg-config --libs libzstd liblz4) -o "$bin"
fi
corpus="$out/arrow_corpus"
mkdir -p "$corpus"
cp "$src"/tests/fuzz/arrow_seeds/*.arrow "$corpus/"
ASAN_OPTIONS=detect_leaks=1 "$bin" -runs="$runs" -max_len=16384 -seed=1 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -5
