#!/usr/bin/env bash
# Fits the bundled assay with NUTS through both programs, says where the
# draws went and prints stansummary's table of each fit: trelvane on the
# assay alone, trelvane_star on the assay with its reference-standard sample. `base` or `star` as first argument runs just one;
# further arguments are the sampler's (e.g. `num_samples=2000`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=(trelvane:assay trelvane_star:assay_star)
case "${1:-}" in
  base) runs=(trelvane:assay); shift ;;
  star) runs=(trelvane_star:assay_star); shift ;;
esac
bash "$root/scripts/build.sh" --target trelvane trelvane_star stansummary >/dev/null
mkdir -p "$root/build/example"
for run in "${runs[@]}"; do
  program=${run%%:*} data=${run##*:}
  out="$root/build/example/${data}_draws.csv"
  log="$root/build/example/$data.log"
  # The log takes the warm-up's messages too, so that the terminal shows the
  # summary; a failure shows the log's end.
  if ! "$root/build/$program" sample "$@" data file="$root/examples/$data.json" \
      random seed=4711 output file="$out" refresh=500 > "$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "example.sh: $program failed; its output is in build/example/$data.log" >&2
    exit 1
  fi
  echo "$program: draws of examples/$data.json written to $out (progress and messages in build/example/$data.log)"
  echo
  "$root/build/cmdstan/bin/stansummary" "$out"
  echo
done
