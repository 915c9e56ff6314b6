#!/usr/bin/env bash
# The long sweep of the simulated machine that answers the monitor's outputs
# (tests/mainwindow/oracle_sweep_test.cpp): SEEDS seeded plans (default 10000) from FIRST (default
# 1) over every machine mode, each with at most one disturbance, held to the machine's judgement
# that no mould closes on an opening whose cavity check has not passed, none stays withheld once
# its checks ran, and no run stays stuck. Runs the test program in JOBS shards at a time (default
# 4) and prints the seeds per mode and per disturbance, the failing seeds with their plans, and
# the longest withdrawals measured on the board. A seed that fails here goes into the test as a
# named scenario once its class is understood.
#
#   bash bench/oracle-sweep.sh [build dir] [seeds] [jobs] [first seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seeds=${2:-10000}
jobs=${3:-4}
first=${4:-1}
program=$build/tests/mainwindow/test_mainwindow
log=$(mktemp -d)
export MONITOR_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MONITOR_ORACLE_SEEDS=$seeds MONITOR_ORACLE_FIRST_SEED=$first
pids=()
for ((i = 0; i < jobs; ++i)); do
  # Each shard in a working directory of its own (the test main makes a fresh one per test).
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$program" \
    --gtest_filter='Seeds/OracleSweepTest.*' >"$log/shard$i.log" 2>/dev/null &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$log"/shard*.log >"$log/all.log"

# "[ sweep measured ] seed N (mode, disturbance): ...[; FAILED]"
measured=$(grep '^\[ sweep measured \]' "$log/all.log" || true)
echo "seeds: $(printf '%s\n' "$measured" | grep -c . || true)"
echo "per mode (seeds, failed):"
printf '%s\n' "$measured" | sed -n 's/^\[ sweep measured \] seed [0-9]* (\(.*\), \([^,]*\)): .*/\1/p' | sort | uniq -c
printf '%s\n' "$measured" | grep 'FAILED$' | sed -n 's/^\[ sweep measured \] seed [0-9]* (\(.*\), \([^,]*\)): .*/  failed: \1/p' | sort | uniq -c || true
echo "per disturbance (seeds, failed):"
printf '%s\n' "$measured" | sed -n 's/^\[ sweep measured \] seed [0-9]* (\(.*\), \([^,]*\)): .*/\2/p' | sort | uniq -c
printf '%s\n' "$measured" | grep 'FAILED$' | sed -n 's/^\[ sweep measured \] seed [0-9]* (\(.*\), \([^,]*\)): .*/  failed: \2/p' | sort | uniq -c || true
failed=$(grep '^\[  FAILED  \] Seeds/OracleSweepTest' "$log/all.log" | sed 's/.*GetParam() = \([0-9]*\).*/\1/' | sort -un || true)
echo "failed: $(printf '%s' "$failed" | grep -c . || true)"
for seed in $failed; do
  echo "  $(grep "^\[ sweep \] seed $seed:" "$log/all.log" | head -1 | sed 's/^\[ sweep \] //')"
done
echo "longest edge -> clamp withdrawn, withdraw-by -> withdrawn on the board (ms):"
printf '%s\n' "$measured" | sed -n 's/.*edge -> withdrawn \(-\{0,1\}[0-9]*\) ms.*/\1/p' | sort -n | tail -1
printf '%s\n' "$measured" | sed -n 's/.*withdraw-by -> withdrawn \(-\{0,1\}[0-9]*\) ms.*/\1/p' | sort -n | tail -1
echo "log: $log/all.log"
exit $status
