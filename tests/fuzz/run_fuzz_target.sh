#!/usr/bin/env bash
# Runs one libFuzzer target for ctest: first over the crash cases kept for it (each must
# now pass), then for a time budget over a working corpus grown from its seeds.
# Usage: run_fuzz_target.sh <program> <tests/fuzz dir> <name> <seconds> <max_len> [dictionary]
set -euo pipefail
bin=$1 dir=$2 name=$3 secs=$4 max_len=$5 dict=${6:-}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limits=(-rss_limit_mb=2048 -timeout=60 -max_len="$max_len")
if [ -d "$dir/crashes/$name" ] && [ -n "$(ls -A "$dir/crashes/$name")" ]; then
  "$bin" "${limits[@]}" "$dir/crashes/$name"/* 2>&1 | tail -3
fi
work="$name"
mkdir -p "$work/corpus"
seeds=()
[ -d "$dir/seeds/$name" ] && seeds=("$dir/seeds/$name")
dict_arg=()
[ -n "$dict" ] && dict_arg=(-dict="$dict")
"$bin" "${limits[@]}" "${dict_arg[@]}" -max_total_time="$secs" -print_final_stats=1 \
  -artifact_prefix="$PWD/$work/" "$work/corpus" "${seeds[@]}" 2>&1 | tail -12
