#!/usr/bin/env bash
# Installs what building needs and, unless the first argument is `build`, what testing needs too:
# Debian packages and Python packages. Sourced by example.sh (with `build`) and test.sh, it leaves
# in $python the interpreter that has the Python packages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
setup_for=${1:-test}

# The pinned wgpu wheel brings the WebGPU header that the build reads (and the library the GPU
# path opens at run time). mesa-vulkan-drivers is the software Vulkan device on which the tests
# run the GPU path where there is no GPU; the example does without it.
debian_packages=(g++ cmake ninja-build python3-dev python3-venv libfmt-dev libsqlite3-dev
                 zlib1g-dev libtbb-dev libtomlplusplus-dev libyaml-dev)
python_packages=("scikit-build-core>=0.9" "numpy>=1.23" "wgpu==0.32.0")
if [ "$setup_for" != build ]; then
  debian_packages+=(libgtest-dev libbenchmark-dev libboost-math-dev mesa-vulkan-drivers)
  python_packages+=(pytest scipy)
fi
missing=()
for p in "${debian_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Debian's own interpreter refuses pip installs into its site-packages; the Python packages
# then go into a virtual environment of their own.
python=python3
if python3 -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))'; then
  [ -x build/venv/bin/python3 ] || python3 -m venv build/venv
  python=$PWD/build/venv/bin/python3
fi
"$python" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
  "${python_packages[@]}"
