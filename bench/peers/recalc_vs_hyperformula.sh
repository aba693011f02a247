#!/usr/bin/env bash
# Recalculation beside HyperFormula on one workload: N rows of A, B, C and the
# formulas D=A*2+B, E=SUM(A:C), F=IF(D>E,D-E,0), G=ROUND(F/3,2).
# Ours is timed as a user meets it: open the .xlsx, parse, build the graph,
# evaluate everything once (bench_open_and_recalc); HyperFormula builds and evaluates
# the same rows (parse included). Prints both medians and the ratio.
#
#     bench/peers/recalc_vs_hyperformula.sh [N] [release build dir]
#
# HyperFormula is installed with npm into $QX_PEER_DIR (default /tmp/qx-peers)
# when it is not there yet.
set -euo pipefail
rows=${1:-30000}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build/release}
ours=$build/bench/bench_open_and_recalc
[ -x "$ours" ] || { echo "no $ours: build the release tree first (cmake --build $build --target bench_open_and_recalc)" >&2; exit 1; }
peers=${QX_PEER_DIR:-/tmp/qx-peers}
mkdir -p "$peers"
if [ ! -d "$peers/node_modules/hyperformula" ]; then
  echo "installing hyperformula into $peers"
  (cd "$peers" && npm install --no-audit --no-fund --silent hyperformula@3 >/dev/null)
fi
work=$(mktemp -d /tmp/qx-recalc-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/workload_book.py" "$rows" "$work/workload.xlsx" "$work/workload.json"
echo "workload: $rows rows, $((rows * 4)) formulas"
echo "--- ours (open, parse, graph, evaluate) ---"
"$ours" "$work/workload.xlsx" recalc 5 | tee "$work/ours.txt"
echo "--- HyperFormula $(node -p "require('$peers/node_modules/hyperformula/package.json').version") (build and evaluate) ---"
NODE_PATH="$peers/node_modules" node "$here/hyperformula_run.js" "$work/workload.json" 5 | tee "$work/peer.txt"
o=$(awk '/^median/ {print $2}' "$work/ours.txt")
p=$(awk '/^median/ {print $2}' "$work/peer.txt")
awk -v o="$o" -v p="$p" 'BEGIN { printf "ours %.1f ms, HyperFormula %.1f ms: ours %.1fx faster\n", o, p, p / o }'
