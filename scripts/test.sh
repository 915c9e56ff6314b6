#!/usr/bin/env bash
# Installs the packages, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# build.sh has built the benchmarks: a benchmark program that is missing fails its test. CTest
# runs each of them once, in its short mode (MONITOR_BENCH_CI=1, see bench/CMakeLists.txt).
all=0
MONITOR_REQUIRE_BENCHMARKS=1 ctest --output-on-failure -j"$(nproc)" || all=$?
# Names in packages and files are bytes whatever the locale: the package, placing, export and
# picture-name tests once more in the C locale that the monitor has when the boot starts it
# without LANG. They run and report whatever the first run gave.
clocale=0
env -u LANG -u LANGUAGE LC_ALL=C ctest --output-on-failure -j"$(nproc)" \
    -R '^(Package[A-Za-z]*Test|PlacingTest|ResultExport|SaveFialImage[A-Za-z]*)[.]' || clocale=$?
if [ "$all" -ne 0 ] || [ "$clocale" -ne 0 ]; then
    [ "$all" -ne 0 ] && echo "test.sh: the run of all tests failed (ctest exit status $all)" >&2
    [ "$clocale" -ne 0 ] && echo "test.sh: the run in the C locale failed (ctest exit status $clocale)" >&2
    exit 1
fi
echo "test.sh: all tests passed, and the C-locale run too"
