#!/usr/bin/env bash
# The financial model of financial_model.py (40 sheets, about 98,000 formulas) beside
# HyperFormula in one run: open and calculate it, recalculate it whole, change one
# assumption until every dependent is current. Prints both programs' lines, whether their
# Summary values agree, and the ratios.
#
#     bench/peers/model_vs_hyperformula.sh [runs] [release build dir] [busy loops]
#
# With busy loops, that many shell loops spin on the cores the script may use (run it under
# taskset to choose them) from before the first program starts until the last ends, so that
# both programs meet the same load; the load average is printed before and after.
#
# Ours: bench_financial_model (the file as the window opens it, the change as typing it does,
# then a count of the formula cells the change left stale). HyperFormula is installed with npm
# into $QX_PEER_DIR (default /tmp/qx-peers) when it is not there yet.
set -euo pipefail
runs=${1:-5}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build/release}
ours=$build/bench/bench_financial_model
[ -x "$ours" ] || { echo "no $ours: build the release tree first (cmake --build $build --target bench_financial_model)" >&2; exit 1; }
peers=${QX_PEER_DIR:-/tmp/qx-peers}
mkdir -p "$peers"
if [ ! -d "$peers/node_modules/hyperformula" ]; then
  echo "installing hyperformula into $peers"
  (cd "$peers" && npm install --no-audit --no-fund --silent hyperformula@3 >/dev/null)
fi
busy=${3:-0}
work=$(mktemp -d /tmp/qx-model-peer.XXXXXX)
loops=()
stop_loops() { for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_loops; rm -rf "$work"' EXIT
python3 "$here/financial_model.py" "$work/model.xlsx" "$work/model.json"
for ((i = 0; i < busy; i++)); do
  sh -c 'while :; do :; done' &
  loops+=($!)
done
echo "busy loops: $busy; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "--- ours ---"
"$ours" "$work/model.xlsx" "$runs" | tee "$work/ours.txt"
echo "--- HyperFormula $(node -p "require('$peers/node_modules/hyperformula/package.json').version") ---"
NODE_PATH="$peers/node_modules" node "$here/hyperformula_model.js" "$work/model.json" "$runs" | tee "$work/peer.txt"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
stop_loops
# Sums in another order differ in the last digits: equal within a relative 1e-12.
python3 - "$work/ours.txt" "$work/peer.txt" <<'PY'
import sys
def checks(path):
    return [l.split(": ", 1) for l in open(path) if l.startswith("check ")]
ours, peer = checks(sys.argv[1]), checks(sys.argv[2])
bad = []
for (label, a), (_, b) in zip(ours, peer):
    try:
        x, y = float(a), float(b)
        same = abs(x - y) <= 1e-12 * max(1.0, abs(x), abs(y))
    except ValueError:
        same = a.strip() == b.strip()
    if not same:
        bad.append("%s: ours %s, HyperFormula %s" % (label, a.strip(), b.strip()))
print("Summary values: %s" % ("the same (%d cells)" % len(ours) if not bad and len(ours) == len(peer) else "DIFFER"))
for line in bad:
    print("  " + line)
PY
field() { awk -v key="$2" 'index($0, key) == 1 { sub(/.*median /, ""); print $1; exit }' "$1"; }
of=$(field "$work/ours.txt" "full recalculation:")
pf=$(field "$work/peer.txt" "full recalculation:")
oc=$(field "$work/ours.txt" "change:")
pc=$(field "$work/peer.txt" "change:")
ocf=$(field "$work/ours.txt" "change then full recalculation:")
stale=$(awk '/^change:/ { sub(/.*stale after it: /, ""); print $1 }' "$work/ours.txt")
awk -v o="$of" -v p="$pf" 'BEGIN { printf "full recalculation: ours %.2f ms, HyperFormula %.2f ms: ours %.1fx faster\n", o, p, p / o }'
if [ "$stale" = "0" ]; then
  awk -v o="$oc" -v p="$pc" 'BEGIN { printf "change: ours %.3f ms, HyperFormula %.3f ms: ours %.1fx faster\n", o, p, p / o }'
else
  echo "change: ours left $stale formula cells stale; with the whole recalculation after it:"
  awk -v o="$ocf" -v p="$pc" 'BEGIN { printf "change: ours %.2f ms, HyperFormula %.3f ms: ours %.2fx as fast\n", o, p, p / o }'
fi
