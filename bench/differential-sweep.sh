#!/usr/bin/env bash
# The long differential sweep of the late cycle on the simulated clock: SEEDS seeded board
# sequences (default 2000) of several machine cycles each, every one played with the screen's
# thread on time and held at a random moment for 0.3-9.5 s (tests/mainwindow/differential_sim_test.cpp).
# Runs the test program in JOBS shards (default 4) and prints the seeds, the modes met, the failing
# seeds and the longest edge-to-withdrawal on the board where the on-time run withdraws at the edge.
# A seed that fails here goes into the test's list of kept seeds.
#
#   bash bench/differential-sweep.sh [build dir] [seeds] [jobs]
#
# The same on the real clock and the real wire (pty and board simulator, a few seconds a seed):
#   MONITOR_DIFF_SEEDS=N build/tests/mainwindow/test_mainwindow --gtest_filter='Seeds/DifferentialTest.*'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seeds=${2:-2000}
jobs=${3:-4}
program=$build/tests/mainwindow/test_mainwindow
log=$(mktemp -d)
export MONITOR_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MONITOR_SIM_DIFF_SEEDS=$seeds
pids=()
for ((i = 0; i < jobs; ++i)); do
  # Each shard in a working directory of its own (the test main makes a fresh one per test).
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$program" --gtest_filter='Seeds/SimulatedDifferentialTest.*' \
    >"$log/shard$i.log" 2>/dev/null &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$log"/shard*.log >"$log/all.log"
echo "seeds: $(grep -c '^\[ plan \]' "$log/all.log")"
echo "modes:"
grep '^\[ plan \]' "$log/all.log" | sed -e 's/^\[ plan \] seed [0-9]*: //' -e 's/;.*//' | sort | uniq -c
echo "stalls: $(grep '^\[ plan \]' "$log/all.log" | sed 's/.*for \([0-9]*\) ms.*/\1/' | sort -n | head -1)" \
  "to $(grep '^\[ plan \]' "$log/all.log" | sed 's/.*for \([0-9]*\) ms.*/\1/' | sort -n | tail -1) ms"
# Each failure is listed twice by the test program (as it ends and in the summary).
failed=$(grep '^\[  FAILED  \] Seeds' "$log/all.log" | sed 's/.*GetParam() = \([0-9]*\).*/\1/' | sort -un || true)
echo "failed: $(printf '%s' "$failed" | grep -c . || true)"
for seed in $failed; do echo "  seed $seed"; done
echo "longest edge -> clamp withdrawn on the board (ms):"
grep '^\[ measured \]' "$log/all.log" | sed 's/.*board \([0-9]*\) ms.*/\1/' | sort -n | tail -1
echo "log: $log/all.log"
exit $status
