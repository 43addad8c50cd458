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
  "$root/build/$program" sample "$@" data file="$root/examples/$data.json" \
    random seed=4711 output file="$out" refresh=500 > "$root/build/example/$data.log"
  echo "$program: draws of examples/$data.json written to $out (progress in build/example/$data.log)"
  echo
  "$root/build/cmdstan/bin/stansummary" "$out"
  echo
done
