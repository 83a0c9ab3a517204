#!/usr/bin/env bash
# Installs the module with pip and runs the quickstart example.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh build  # sets $python
"$python" -m pip install -q --disable-pip-version-check --root-user-action=ignore --no-build-isolation .
cd examples && "$python" quickstart.py
