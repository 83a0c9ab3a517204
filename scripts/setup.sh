#!/usr/bin/env bash
# Installs what building and testing need: Debian packages and Python packages.
set -euo pipefail

debian_packages=(g++ cmake ninja-build libfmt-dev libsqlite3-dev zlib1g-dev libtbb-dev
                 libmatio-dev libgtest-dev libbenchmark-dev)
missing=()
for p in "${debian_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip install -q --disable-pip-version-check \
  "scikit-build-core>=0.9" "numpy>=1.23" pytest scipy
