#!/usr/bin/env bash
# Installs the module with pip and runs the quickstart example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 -m pip install -q --disable-pip-version-check --no-build-isolation .
cd examples && python3 quickstart.py
