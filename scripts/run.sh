#!/usr/bin/env bash
# Sets everything up and runs the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/release/app/tovel-launcher "$@"
