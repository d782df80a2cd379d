#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need, then the
# map page's scripts that Debian lacks, from npm at pinned versions checked against their
# integrity hashes. Does nothing when all of them are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libxml2-utils libpng-dev zlib1g-dev libminizip-dev libproj-dev
  libpugixml-dev libxxhash-dev openssl libgeographiclib-dev libsqlite3-dev
  gpsbabel gdal-bin libgdal-dev unzip
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev xvfb xauth
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n gettext locales
  libjs-leaflet qt6-webchannel-dev nlohmann-json3-dev
  librsvg2-bin dpkg-dev lintian desktop-file-utils shared-mime-info appstream xdotool x11-apps netpbm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# name version integrity files...: the files of the package's tarball, into npm_dir/name/.
npm_dir=/usr/local/share/orvenna-marks/npm
npm_package() {
  local name=$1 version=$2 integrity=$3
  shift 3
  local dest=$npm_dir/$name-$version
  [ -f "$dest/.complete" ] && return 0
  local work
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$name@$version" >/dev/null)
  local tarball=("$work"/*.tgz)
  local actual
  actual="sha512-$(openssl dgst -sha512 -binary "${tarball[0]}" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    echo "setup: $name@$version does not match its pinned integrity hash" >&2
    rm -rf "$work"
    exit 1
  fi
  tar -xzf "${tarball[0]}" -C "$work"
  "${as_root[@]}" mkdir -p "$dest"
  for file in "$@"; do
    "${as_root[@]}" install -m 644 "$work/package/$file" "$dest/$(basename "$file")"
  done
  "${as_root[@]}" touch "$dest/.complete"
  rm -rf "$work"
}
# Point clustering for the map; its bundle carries kdbush, whose licence goes with it.
npm_package supercluster 9.1.0 \
  sha512-WMhsJPm8Tf9f5mKxJ1D0mB5tbCMOFi8wTrm/LGnsJHGg8xkeNT/TWDZuFauOGRISnclbYgnxD7g3xJAfQO3FLg== \
  dist/supercluster.min.js LICENSE
npm_package kdbush 4.1.0 \
  sha512-e9vurzrXJQrFX6ckpHP3bvj5l+9CnYzkxDNnNQ1h2QTqdWsUAJgXiKdGNcOa1EY85dU8KbQ+z/FdQdB7P+9yfQ== \
  LICENSE
# Editing of lines, polygons and their vertices on the map, and drawing new ones; its licence
# is stated in its README, which goes with it.
npm_package leaflet-editable 1.3.2 \
  sha512-iDTXR0byKWRiPliNrQrmZtbHHrr/ONZwoFoIzUHP2MQJQwgqzeblc1OKrT0ryOEzf0PFtrClk9SksAbeQpsmXw== \
  src/Leaflet.Editable.js README.md
# The lasso that selects marks on the map; its bundle carries @terraformer/spatial, whose
# licence goes with it.
npm_package leaflet-lasso 2.2.13 \
  sha512-XVGP2zoaEB4psLZttTK6K9i+wJckvxTD65um2vgDgTGutpEwxKpEBwCClnrSEK+zIMrJ9juhV5sd72XYKKgmlA== \
  dist/leaflet-lasso.umd.min.js LICENSE
npm_package @terraformer/spatial 2.1.1 \
  sha512-WcDqlg4cZQVI448FAJ+IwTUsOPMXddOohyzpvcbKxBTr4zjAH82aF2aomCcbaghU7dawosfAvTgbB9m3lU28fg== \
  LICENSE
