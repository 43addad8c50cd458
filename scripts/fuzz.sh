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
# runs (the seeds stay untouched).
# Each target's output goes to build/fuzz/<target>.log, next to the other
# build outputs a reader looks at (build-fuzz/ holds only the instrumented
# build); the script prints one line per target and a verdict last. A crash,
# timeout or running out of memory leaves its input in build-fuzz/ and makes
# the script exit 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
seed=${2:-}
repeatable=()
[ -n "$seed" ] && repeatable=(-seed="$seed" -runs=250000)
if ! command -v clang++ >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "fuzz: installing clang from Debian"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang >/dev/null
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
build="$root/build-fuzz"
logs="$root/build/fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DTRELVANE_FUZZ=ON -DTRELVANE_TESTS=OFF -DTRELVANE_BENCHMARKS=OFF >/dev/null
fi
targets=(fuzz_arguments:arguments fuzz_data_readers:data fuzz_csv_readers:csv
  fuzz_metric_reader:metric)
names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"
mkdir -p "$logs"
failed=0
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
  log="$logs/$name.log"
  status=0
  (cd "$build" && "./tests/fuzz/$name" -max_total_time="$seconds" "${repeatable[@]}" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$found" "$seeds") >"$log" 2>&1 || status=$?
  # libFuzzer's final statistics and the name of a failing input, if any.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  input=$(sed -n 's/.*Test unit written to \.\/\(\(crash\|timeout\|oom\|leak\)-[0-9a-f]*\).*/\1/p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name: ${runs:-?} runs, passed"
  else
    failed=$((failed + 1))
    echo "fuzz: $name: FAILED (exit status $status) after ${runs:-?} runs;" \
      "log build/fuzz/$name.log${input:+, input build-fuzz/$input}"
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "fuzz: $failed of ${#targets[@]} targets FAILED"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
