#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each, starting from
# a scratch copy of the committed seed corpus. Fails on any crash; crash inputs are kept in
# BUILD_DIR/fuzz/artifacts.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/fuzz/orvenna_datapacket_fuzz"
if [[ ! -x "$fuzzer" ]]; then
  echo "fuzz target not built: $fuzzer" >&2
  exit 1
fi
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$here"/corpus/* "$scratch"/
# Undefined behaviour counts as a crash too.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$here/datapacket.dict" -artifact_prefix="$artifacts/" "$scratch"
