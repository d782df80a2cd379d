#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Does nothing when all of them are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libxml2-utils libpng-dev zlib1g-dev libminizip-dev
  libpugixml-dev libxxhash-dev
  gpsbabel gdal-bin unzip
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev xvfb xauth
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n gettext
  libjs-leaflet qt6-webchannel-dev nlohmann-json3-dev
  librsvg2-bin dpkg-dev lintian desktop-file-utils shared-mime-info appstream xdotool x11-apps netpbm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
