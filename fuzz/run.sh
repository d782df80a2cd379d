#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
echo "no fuzz targets yet"
