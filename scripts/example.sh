#!/usr/bin/env bash
# Fits the bundled assay data with NUTS and says where the draws went.
# Extra arguments go to the program, e.g. `bash scripts/example.sh star`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=trelvane data=assay
if [ "${1:-}" = star ]; then program=trelvane_star data=assay_star; shift; fi
bash "$root/scripts/build.sh" --target "$program" >/dev/null
out="$root/build/example/${data}_draws.csv"
mkdir -p "$(dirname "$out")"
"$root/build/$program" sample data file="$root/examples/$data.json" \
  random seed=4711 output file="$out" refresh=500 "$@"
echo "Draws written to $out"
