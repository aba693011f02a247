#!/usr/bin/env bash
# Builds the chart part reader's libFuzzer target with clang and runs it for a fixed
# number of inputs, seeded with the chart and drawing parts of the workbooks in the
# repository that other programs saved.
# Usage: run_chart_fuzz.sh <source dir> <build dir> <runs>. Exits 77 (skipped) without clang.
set -euo pipefail
src=$1 out=$2 runs=$3
command -v clang++ >/dev/null || { echo "clang++ missing: fuzz run skipped"; exit 77; }
mkdir -p "$out"
bin="$out/chart_import_fuzz"
sources=("$src/tests/fuzz/chart_import_fuzz.cpp" "$src"/src/files/chart_xml_import.cpp "$src"/src/files/chart_xml_readers.cpp
         "$src"/src/files/drawing_anchors.cpp "$src"/src/files/ooxml_helpers.cpp "$src"/src/files/xml_reader.cpp
         "$src"/src/files/xlsx_sheet_list.cpp "$src"/src/files/xml_namespaces.cpp "$src"/src/files/zip_archive.cpp "$src"/src/files/load_stages.cpp "$src"/src/platform/utf8.cpp
         "$src"/src/model/unsigned_text.cpp "$src"/src/model/number_format.cpp "$src"/src/model/intern_string.cpp
         "$src"/src/formula/tokens.cpp "$src"/src/formula/formula_text.cpp "$src"/src/formula/sheet_reference.cpp "$src"/src/model/function_prefixes.cpp
         "$src"/src/platform/unicode_space.cpp)
stale=0
[ -x "$bin" ] || stale=1
for f in "${sources[@]}" "$src"/src/files/*.h "$src"/src/charts/*.h "$src"/src/model/*.h "$src"/src/platform/*.h; do [ "$f" -nt "$bin" ] && stale=1; done
if [ "$stale" = 1 ]; then
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "${sources[@]}" $(pkg-config --libs libzip) -o "$bin"
fi
corpus="$out/chart_corpus"
mkdir -p "$corpus"
python3 - "$corpus" "$src"/tests/corpus/excel/example.xlsx "$src"/tests/corpus/excel/libreoffice_888_example.xlsx \
  "$src"/tests/files/fixtures/*chart*.xlsx <<'PY'
import os, sys, zipfile
out = sys.argv[1]
for path in sys.argv[2:]:
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith(("xl/charts/chart", "xl/drawings/drawing")) and name.endswith(".xml"):
                seed = os.path.basename(path) + "_" + name.replace("/", "_")
                with open(os.path.join(out, seed), "wb") as f:
                    f.write(z.read(name))
PY
ASAN_OPTIONS=detect_leaks=1 "$bin" -runs="$runs" -max_len=16384 -seed=1 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -5
