#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
# Pick suites with ctest labels: TEST_LABELS=unit scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Warnings are errors here, so CI (which runs this script) keeps the tree warning-free.
CMAKE_ARGS="-DTOVEL_WERROR=ON ${CMAKE_ARGS:-}" bash scripts/build.sh
# Tests that name no time-out of their own (the interface's) stop after five minutes.
args=(--test-dir build/release --output-on-failure --timeout 300 -j "$(nproc)")
if [ -n "${TEST_LABELS:-}" ]; then args+=(-L "$TEST_LABELS"); fi
ctest "${args[@]}"
