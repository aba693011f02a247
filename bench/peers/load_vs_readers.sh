#!/usr/bin/env bash
# Loading beside python-calamine and openpyxl (read-only) on the workbook that
# bench/bench_report_large.py generates: 1,000,000 cells over ten sheets, half
# numbers and half shared strings, 100,000 formulas with stored results.
# Prints each reader's median time and peak memory, the ratios to ours, and where our
# load's thread time goes, stage by stage on each road (one more load with the
# stage record on, so the timed runs carry no timing of their own).
#
#     bench/peers/load_vs_readers.sh [release build dir] [runs]
#
# The peers come from scripts/python-requirements.txt; when the python3 on the
# path lacks one, it is installed into a scratch venv under $QX_PEER_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
runs=${2:-3}
ours=$build/bench/bench_open_and_recalc
[ -x "$ours" ] || { echo "no $ours: build the release tree first (cmake --build $build --target bench_open_and_recalc)" >&2; exit 1; }
py=python3
if ! $py -c "import python_calamine, openpyxl" 2>/dev/null; then
  venv=${QX_PEER_DIR:-/tmp/qx-peers}/venv
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  "$venv/bin/python" -m pip install --quiet python-calamine openpyxl
  py=$venv/bin/python
fi
work=$(mktemp -d /tmp/qx-load-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
book=$work/million.xlsx
python3 -c "import sys; sys.path.insert(0, '$here/..'); import bench_report_large as b; b.write_book('$book')"
echo "workbook: $(du -m "$book" | cut -f1) MB, 1,000,000 cells, 100,000 formulas"
echo "--- ours (open_file) ---"
"$ours" "$book" load "$runs" > "$work/ours.txt"
sed -n '/^stages/,$!p' "$work/ours.txt"
echo "--- python-calamine ---"
$py "$here/load_readers.py" calamine "$book" "$runs" | tee "$work/calamine.txt"
echo "--- openpyxl (read-only) ---"
$py "$here/load_readers.py" openpyxl "$book" "$runs" | tee "$work/openpyxl.txt"
field() { awk -v k="$1" '$1 == k":" {print $2}' "$2"; }
o=$(field median "$work/ours.txt"); c=$(field median "$work/calamine.txt"); x=$(field median "$work/openpyxl.txt")
# Our first load's peak stands beside the peak over all runs: later loads reuse freed memory unevenly.
o1=$(awk '$1 == "first" {print $4}' "$work/ours.txt")
awk -v o="$o" -v c="$c" -v x="$x" -v om="$(field peak "$work/ours.txt")" -v cm="$(field peak "$work/calamine.txt")" \
    -v xm="$(field peak "$work/openpyxl.txt")" -v o1="$o1" 'BEGIN {
  printf "ours %.0f ms (peak %.0f MB, %.0f MB after one load), python-calamine %.0f ms (peak %.0f MB), openpyxl %.0f ms (peak %.0f MB)\n", o, om, o1, c, cm, x, xm
  printf "ours %.1fx faster than python-calamine, %.1fx faster than openpyxl\n", c / o, x / o }'
echo "(the peers count one sheet's values at a time; ours keeps the whole workbook: grids, formulas, layout)"
echo "--- ours, where the thread time goes ---"
sed -n '/^stages/,$p' "$work/ours.txt"
