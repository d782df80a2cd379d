#!/usr/bin/env bash
# Builds the program and opens the bundled sample catalogue.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset relwithdebinfo
cmake --build --preset relwithdebinfo -j "$(nproc)"
out=build/relwithdebinfo/out
echo "Built into $out:"
ls "$out"
echo
echo "Categories of the sample catalogue:"
"$out/orvenna-marks" list "$out"
echo
echo "Starting the editor on the sample catalogue."
exec "$out/orvenna-marks-editor" "$out"
