#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed number of inputs.
# Usage: run_fuzz.sh <source dir> <build dir> <runs>. Exits 77 (skipped) without clang.
set -euo pipefail
src=$1 out=$2 runs=$3
command -v clang++ >/dev/null || { echo "clang++ missing: fuzz run skipped"; exit 77; }
mkdir -p "$out"
bin="$out/formula_parse_fuzz"
sources=("$src/tests/fuzz/formula_parse_fuzz.cpp" "$src/src/formula/tokens.cpp" "$src/src/formula/formula_text.cpp" "$src/src/formula/sheet_reference.cpp"
         "$src/src/formula/parser.cpp" "$src/src/model/function_prefixes.cpp" "$src/src/platform/unicode_space.cpp")
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/src/formula/*.h "$src"/src/model/function_prefixes.h "$src"/src/platform/unicode_space.h; do [ "$f" -nt "$bin" ] && stale=1; done
if [ "$stale" = 1 ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "${sources[@]}" -o "$bin"
fi
corpus="$out/corpus"
mkdir -p "$corpus"
printf '=SUM(A1:B2)' >"$corpus/seed1"
printf '=LET(x,2,f,LAMBDA(y,x*y),f(5))' >"$corpus/seed2"
printf "='My Sheet'!A1%%&\"a\"\"b\"" >"$corpus/seed3"
printf "='O''Brien'!A1+My_Sheet.2!B2" >"$corpus/seed4"
ASAN_OPTIONS=detect_leaks=1 "$bin" -runs="$runs" -max_len=512 -seed=1 \
  -dict="$src/tests/fuzz/formula.dict" "$corpus" 2>&1 | tail -5

# The binary workbook readers: record parts and formula token arrays.
bin="$out/xlsb_read_fuzz"
sources=("$src/tests/fuzz/xlsb_read_fuzz.cpp" "$src"/src/files/biff/*.cpp "$src/src/files/reader_range.cpp"
         "$src/src/files/xlsx_reader_text.cpp" "$src/src/files/ooxml_helpers.cpp" "$src/src/files/xlsx_sheet_list.cpp"
         "$src/src/files/zip_archive.cpp" "$src/src/files/xml_reader.cpp" "$src/src/files/load_stages.cpp" "$src/src/files/package_parts.cpp"
         "$src/src/files/xml_namespaces.cpp" "$src/src/formula/sheet_reference.cpp"
         "$src"/src/model/*.cpp "$src"/src/platform/*.cpp)
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/src/files/biff/*.h "$src"/src/files/*.h; do [ "$f" -nt "$bin" ] && stale=1; done
if [ "$stale" = 1 ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "${sources[@]}" $(pkg-config --libs libzip) -ldl -o "$bin"
fi
corpus="$out/xlsb_corpus"
mkdir -p "$corpus"
printf '\x81\x01\x00\x91\x01\x00\x00\x11\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$corpus/seed1"
printf '\x09\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x07\x00\x00\x00\x44\x01\x00\x00\x00\x00\xc0\x00\x00\x00\x00' >"$corpus/seed2"
ASAN_OPTIONS=detect_leaks=1 "$bin" -runs="$runs" -max_len=2048 -seed=1 "$corpus" 2>&1 | tail -5

# The compound-file and BIFF8 readers, seeded with a workbook gnumeric saves when it is there.
bin="$out/xls_read_fuzz"
sources=("$src/tests/fuzz/xls_read_fuzz.cpp" "$src"/src/files/biff/*.cpp "$src/src/files/reader_range.cpp"
         "$src/src/files/xlsx_reader_text.cpp" "$src/src/files/ooxml_helpers.cpp" "$src/src/files/xlsx_sheet_list.cpp"
         "$src/src/files/zip_archive.cpp" "$src/src/files/xml_reader.cpp" "$src/src/files/load_stages.cpp" "$src/src/files/package_parts.cpp"
         "$src/src/files/xml_namespaces.cpp" "$src/src/formula/sheet_reference.cpp"
         "$src"/src/model/*.cpp "$src"/src/platform/*.cpp)
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/src/files/biff/*.h "$src"/src/files/*.h; do [ "$f" -nt "$bin" ] && stale=1; done
if [ "$stale" = 1 ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "${sources[@]}" $(pkg-config --libs libzip) -ldl -o "$bin"
fi
corpus="$out/xls_corpus"
mkdir -p "$corpus"
if command -v ssconvert >/dev/null && [ ! -e "$corpus/gnumeric.xls" ]; then
  ssconvert --export-type=Gnumeric_Excel:excel_biff8 "$src/tests/corpus/excel/arithmetic.xlsx" "$corpus/gnumeric.xls" >/dev/null 2>&1 || true
fi
printf '\x09\x08\x10\x00\x00\x06\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00' >"$corpus/seed1"
ASAN_OPTIONS=detect_leaks=1 "$bin" -runs=$((runs / 5)) -max_len=65536 -seed=1 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -5
