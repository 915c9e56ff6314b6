#!/usr/bin/env bash
# Installs the packages, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# build.sh has built the benchmarks: a benchmark program that is missing fails its test.
MONITOR_REQUIRE_BENCHMARKS=1 ctest --output-on-failure -j"$(nproc)"
# Names in packages and files are bytes whatever the locale: the package, placing, export and
# picture-name tests once more in the C locale that the monitor has when the boot starts it
# without LANG.
env -u LANG -u LANGUAGE LC_ALL=C ctest --output-on-failure -j"$(nproc)" \
    -R '^(Package[A-Za-z]*Test|PlacingTest|ResultExport|SaveFialImage[A-Za-z]*)[.]'
