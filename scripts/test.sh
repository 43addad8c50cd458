#!/usr/bin/env bash
# Builds everything (fetching what is missing), runs the whole test suite,
# then fuzzes the argument parser and the input readers for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)")
# A fixed seed and run count make the fuzzing step repeatable (10 to 20 s
# per target on one core; 45 s bounds each on a slow machine); a longer
# search with fresh seeds is `bash scripts/fuzz.sh 600`.
bash "$root/scripts/fuzz.sh" 45 1
