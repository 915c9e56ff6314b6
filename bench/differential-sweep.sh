#!/usr/bin/env bash
# The long differential sweep of the late cycle: SEEDS seeded board sequences (default 200), each
# played on time and with the screen's thread held at a random moment for 0.3-9.5 s, on the real
# clock over the pty and the board simulator. Runs the test program in JOBS shards (default 4) and
# prints the seeds, the modes met, the failures and the longest opening-to-withdrawal on the board.
#
#   bash bench/differential-sweep.sh [build dir] [seeds] [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seeds=${2:-200}
jobs=${3:-4}
program=$build/tests/mainwindow/test_mainwindow
log=$(mktemp -d)
export MONITOR_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MONITOR_DIFF_SEEDS=$seeds
pids=()
for ((i = 0; i < jobs; ++i)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$program" --gtest_filter='Seeds/DifferentialTest.*' \
    >"$log/shard$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$log"/shard*.log >"$log/all.log"
echo "seeds: $(grep -c '^\[ plan \]' "$log/all.log")"
echo "modes:"
grep '^\[ plan \]' "$log/all.log" | sed -e 's/^\[ plan \] seed [0-9]*: //' -e 's/,.*//' | sort | uniq -c
echo "failed: $(grep -c '^\[  FAILED  \] Seeds' "$log/all.log" || true)"
grep '^\[  FAILED  \] Seeds' "$log/all.log" | sed 's/,.*//' || true
echo "longest opening -> withdrawal on the board while held (ms):"
grep '^\[ measured \]' "$log/all.log" | sed 's/.*board \([0-9.]*\) ms.*/\1/' | sort -g | tail -1
echo "log: $log/all.log"
exit $status
