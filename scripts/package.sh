#!/usr/bin/env bash
# Builds the .deb from a configured build folder and checks it: lintian (errors fail, the
# rest is printed), the dependencies apt would resolve (Debian's Leaflet among them, never a
# copy of it), and the unpacked tree run from a relocated prefix.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/relwithdebinfo}
rm -f "$build"/orvenna-marks_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/orvenna-marks_*.deb)
echo "Built $deb"
depends=$(dpkg-deb --field "$deb" Depends)
echo "$depends"
grep -qw libjs-leaflet <<<"$depends" ||
  { echo "the package does not depend on libjs-leaflet" >&2; exit 1; }
if dpkg-deb -c "$deb" | grep -q '/leaflet/leaflet\.js$'; then
  echo "the package carries its own copy of Leaflet" >&2
  exit 1
fi
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }
apt-get install --simulate --no-install-recommends "./$deb" >/dev/null
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
"$tree/usr/bin/orvenna-marks" --version
zcat "$tree/usr/share/man/man1/orvenna-marks.1.gz" | grep -qF /usr/share/orvenna-marks/ ||
  { echo "the man page names no folder of the package" >&2; exit 1; }
"$tree/usr/bin/orvenna-marks" list "$tree/usr/share/orvenna-marks" >/dev/null
echo "Package checks passed"
