#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each, each from a
# scratch copy of its committed seeds (fuzz/corpus/<target>) and with its dictionary. Fails on
# any crash, hang or runaway memory; the inputs that caused them are kept in
# BUILD_DIR/fuzz/artifacts.
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets=(datapacket png exporters import_kml import_kmz import_wpt import_gpx)
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
# In memory where the system offers it; the targets' own files go there too, so that a crash
# leaves nothing behind.
scratch=$(mktemp -d -p "$( [[ -d /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
# Undefined behaviour counts as a crash too.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for target in "${targets[@]}"; do
  fuzzer="$build/fuzz/orvenna_${target}_fuzz"
  if [[ ! -x "$fuzzer" ]]; then
    echo "fuzz target not built: $fuzzer" >&2
    exit 1
  fi
  corpus="$scratch/$target"
  mkdir -p "$corpus"
  if [[ -d "$here/corpus/$target" ]]; then cp -R "$here/corpus/$target"/. "$corpus"/; fi
  options=()
  if [[ -f "$here/$target.dict" ]]; then options+=("-dict=$here/$target.dict"); fi
  # Files this small already hold the bombs an import must refuse (libFuzzer's own limit is
  # 4 KB).
  if [[ $target == import_* ]]; then options+=("-max_len=65536"); fi
  echo "fuzzing $target for $seconds seconds"
  # One input may take ten seconds and one allocation 512 MB at most; the whole run 2 GB.
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 "${options[@]}" -artifact_prefix="$artifacts/$target-" "$corpus"
done
