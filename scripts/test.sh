#!/usr/bin/env bash
# Builds everything (fetching what is missing), runs the whole test suite,
# then fuzzes the argument parser and the data readers for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)")
# A fixed seed and run count make the fuzzing step repeatable; a longer
# search with fresh seeds is `bash scripts/fuzz.sh 600`.
bash "$root/scripts/fuzz.sh" 120 1
