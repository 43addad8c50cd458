#!/usr/bin/env bash
# Builds everything (fetching what is missing), runs the whole test suite,
# then fuzzes the argument parser and the input readers for a bounded time.
# Both steps run whatever the first found; the last line says whether all
# passed, and the exit status is 1 if anything failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
failed=()
if (cd "$root/build" && ctest --output-on-failure -j "$(nproc)"); then
  echo "ctest: all tests passed"
else
  echo "ctest: some tests FAILED (listed above)"
  failed+=(ctest)
fi
# A fixed seed and run count make the fuzzing step repeatable (10 to 20 s
# per target on one core; 45 s bounds each on a slow machine); a longer
# search with fresh seeds is `bash scripts/fuzz.sh 600`.
bash "$root/scripts/fuzz.sh" 45 1 || failed+=(fuzzing)
if [ ${#failed[@]} -gt 0 ]; then
  printf -v what '%s and ' "${failed[@]}"
  echo "test.sh: FAILED: ${what% and }"
  exit 1
fi
echo "test.sh: all tests and fuzzing passed"
