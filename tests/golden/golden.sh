#!/usr/bin/env bash
# Runs orvenna-marks on a freshly made sample catalogue and compares what it prints and writes
# with the reference files byte for byte; with --update it rewrites the reference files.
#   golden.sh CLI MAKE_SAMPLE REFERENCE WORK [--update]
# The program runs as a copy inside WORK, so that its own folder holds the fresh sample and its
# icons; that folder's path, which KML icon references name, is written as @PROGRAM_DIR@/.
set -euo pipefail
export LC_ALL=C
[ $# -ge 4 ] || { echo "usage: $0 CLI MAKE_SAMPLE REFERENCE WORK [--update]" >&2; exit 2; }
cli_source=$1 make_sample=$2 reference=$3 work=$4 update=${5:-}

program=$work/program
actual=$work/actual
rm -rf "$work"
mkdir -p "$program" "$actual/resave" "$actual/list" "$actual/export"
cp "$cli_source" "$program/"
cli=$program/$(basename "$cli_source")
"$make_sample" "$program"

program_pattern=$(printf '%s/' "$program" | sed 's/[][\.*^$/]/\\&/g')
# Moves a written file into the kept outputs with the program folder replaced.
keep_file() {
  sed "s/$program_pattern/@PROGRAM_DIR@\//g" "$1" >"$2"
}
# Keeps a command's warnings beside its output, so that a new or a lost warning shows.
keep_warnings() {
  if [ -s "$work/stderr" ]; then cp "$work/stderr" "$1.stderr"; fi
}

for table in Categorymarks.sml marks.sml; do
  "$cli" resave "$program/$table" "$actual/resave/$table"
done

"$cli" list "$program" >"$actual/list/categories.txt" 2>"$work/stderr"
keep_warnings "$actual/list/categories.txt"
mapfile -t ids < <(cut -f1 "$actual/list/categories.txt")
[ ${#ids[@]} -gt 0 ] || { echo "the sample catalogue lists no categories" >&2; exit 1; }

for id in "${ids[@]}"; do
  out=$actual/list/category-$id.txt
  "$cli" list "$program" --category "$id" >"$out" 2>"$work/stderr"
  keep_warnings "$out"
  for format in kml wpt kmz; do
    file=$work/category-$id.$format
    "$cli" export "$program" --category "$id" --format "$format" "$file" 2>"$work/stderr"
    out=$actual/export/category-$id.$format
    keep_warnings "$out"
    if [ "$format" = kmz ]; then
      # The archive holds a timestamp: only its entry names and its KML entry are kept.
      unzip -Z1 "$file" >"$out.entries"
      unzip -p "$file" "category-$id.kml" >"$out.kml"
    else
      keep_file "$file" "$out"
    fi
  done
done

# The selection scope, its rows picked out of order.
"$cli" export "$program" --category "${ids[-1]}" --rows 5,2,9 --format kml "$work/selection.kml" \
  2>"$work/stderr"
keep_file "$work/selection.kml" "$actual/export/selection.kml"
keep_warnings "$actual/export/selection.kml"

if [ "$update" = --update ]; then
  rm -rf "$reference"
  cp -r "$actual" "$reference"
  echo "Reference files rewritten in $reference"
  exit 0
fi

if ! diff -r "$reference" "$actual" >"$work/diff"; then
  head -c 4000 "$work/diff"
  echo
  echo "The outputs in $actual differ from the reference files in $reference."
  echo "When the change is intended, rewrite the reference files with"
  echo "  cmake --build --preset relwithdebinfo --target orvenna_update_golden"
  exit 1
fi
