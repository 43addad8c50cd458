#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a bounded time from the seed corpus in tests/fuzz/corpus/: the command
# line, data and init files, stored draws and optimize modes, metric files.
# Usage:
#   scripts/fuzz.sh [seconds per target, default 60] [random seed]
# With a seed (as the test suite passes) each target makes a fixed number of
# runs from that seed and the seed corpus alone, so a run can be repeated
# exactly; the seconds then only bound it.
# Without a seed, new inputs found go to build-fuzz/corpus/ and seed later
# runs (the seeds stay untouched); a crash leaves its input in build-fuzz/
# and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
seed=${2:-}
repeatable=()
[ -n "$seed" ] && repeatable=(-seed="$seed" -runs=250000)
if ! command -v clang++ >/dev/null; then
  apt-get update && apt-get install -y clang
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
build="$root/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DTRELVANE_FUZZ=ON -DTRELVANE_TESTS=OFF -DTRELVANE_BENCHMARKS=OFF
fi
targets=(fuzz_arguments:arguments fuzz_data_readers:data fuzz_csv_readers:csv
  fuzz_metric_reader:metric)
names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"
for t in "${targets[@]}"; do
  name=${t%%:*}
  seeds="$root/tests/fuzz/corpus/${t##*:}"
  found="$build/corpus/${t##*:}"
  if [ -n "$seed" ]; then
    # What earlier runs found would make this one differ.
    found="$build/corpus-seeded/${t##*:}"
    rm -rf "$found"
  fi
  mkdir -p "$found"
  echo "== $name: ${seconds}s"
  (cd "$build" && "./tests/fuzz/$name" -max_total_time="$seconds" "${repeatable[@]}" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$found" "$seeds")
done
