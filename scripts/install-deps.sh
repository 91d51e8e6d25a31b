#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# Skips apt entirely when everything is present, so repeated CI runs spend seconds here.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config
  libeigen3-dev libtet1.5-dev libgmp-dev libmpfr-dev libcgal-dev
  libnanoflann-dev libkdtree++-dev rapidjson-dev libtclap-dev libmuparser-dev
  libopenmpi-dev openmpi-bin
  libvtk9-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-meshio python3-vtk9
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
