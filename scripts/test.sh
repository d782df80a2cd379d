#!/usr/bin/env bash
# Builds and runs every test in both presets, then each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
for preset in relwithdebinfo asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
./scripts/package.sh build/relwithdebinfo
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
./fuzz/run.sh build/fuzz 20
