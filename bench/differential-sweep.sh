#!/usr/bin/env bash
# The long differential sweep of the late cycle on the simulated clock: SEEDS seeded board
# sequences (default 2000) of several machine cycles each, every one played with the screen's
# thread on time and held at a random moment for 0.3-9.5 s, and SEEDS seeded machines that answer
# the outputs, each played on time and with a stall of 0.3 s to over 10 s and a long check, held
# to the absolute check that no mould closes on an unchecked opening and no run stays stuck
# (tests/mainwindow/differential_sim_test.cpp). Runs the test program in JOBS shards (default 4)
# and prints for each the seeds, the modes met, the failing seeds and the longest
# edge-to-withdrawal on the board. A seed that fails here goes into the test's list of kept seeds.
#
#   bash bench/differential-sweep.sh [build dir] [seeds] [jobs] [both|differential|oracle]
#
# The same on the real clock and the real wire (pty and board simulator, a few seconds a seed):
#   MONITOR_DIFF_SEEDS=N build/tests/mainwindow/test_mainwindow --gtest_filter='Seeds/DifferentialTest.*'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seeds=${2:-2000}
jobs=${3:-4}
suites=${4:-both}
case $suites in
  differential) filter='Seeds/SimulatedDifferentialTest.*' ;;
  oracle) filter='Seeds/SimulatedOracleTest.*' ;;
  *) filter='Seeds/SimulatedDifferentialTest.*:Seeds/SimulatedOracleTest.*' ;;
esac
program=$build/tests/mainwindow/test_mainwindow
log=$(mktemp -d)
export MONITOR_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MONITOR_SIM_DIFF_SEEDS=$seeds
pids=()
for ((i = 0; i < jobs; ++i)); do
  # Each shard in a working directory of its own (the test main makes a fresh one per test).
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$program" \
    --gtest_filter="$filter" >"$log/shard$i.log" 2>/dev/null &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$log"/shard*.log >"$log/all.log"

# summary <plan tag> <suite> <measured tag>
summary() {
  local tag=$1 suite=$2 measured=$3
  echo "seeds: $(grep -c "^\[ $tag \]" "$log/all.log")"
  echo "modes:"
  grep "^\[ $tag \]" "$log/all.log" | sed -e "s/^\[ $tag \] seed [0-9]*: //" -e 's/;.*//' | sort | uniq -c
  echo "stalls: $(grep "^\[ $tag \]" "$log/all.log" | sed 's/.*for \([0-9]*\) ms.*/\1/' | sort -n | head -1)" \
    "to $(grep "^\[ $tag \]" "$log/all.log" | sed 's/.*for \([0-9]*\) ms.*/\1/' | sort -n | tail -1) ms"
  # Each failure is listed twice by the test program (as it ends and in the summary).
  local failed
  failed=$(grep "^\[  FAILED  \] Seeds/$suite" "$log/all.log" | sed 's/.*GetParam() = \([0-9]*\).*/\1/' | sort -un || true)
  echo "failed: $(printf '%s' "$failed" | grep -c . || true)"
  for seed in $failed; do echo "  seed $seed: $(grep "^\[ $tag \] seed $seed:" "$log/all.log" | head -1 | sed -e "s/^\[ $tag \] seed [0-9]*: //" -e 's/;.*//')"; done
  echo "longest edge -> clamp withdrawn on the board (ms):"
  grep "^\[ $measured \]" "$log/all.log" | sed 's/.*board \([0-9]*\) ms.*/\1/' | sort -n | tail -1
}
if [ "$suites" != oracle ]; then
  echo "== on time = late (board sequences)"
  summary plan SimulatedDifferentialTest measured
fi
if [ "$suites" != differential ]; then
  echo "== no mould closes on an unchecked opening (machines that answer)"
  summary oracle SimulatedOracleTest "oracle measured"
fi
echo "log: $log/all.log"
exit $status
