#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo against the embedded
# simulated reader.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
./build/bin/orva-demo
