#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ files changed since a base revision,
# against the compile commands of a configured build.
#   scripts/tidy-changed.sh [base]     base defaults to main; BUILD_DIR to build/release
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-main}
BUILD_DIR=${BUILD_DIR:-build/release}
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "no $BUILD_DIR/compile_commands.json: configure the build first (scripts/build.sh)" >&2
  exit 2
fi
mapfile -t files < <(git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)" -- '*.cpp' |
  grep -E '^(lib|app|shell|testing|bench)/' || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "no changed C++ sources"
  exit 0
fi
# Debian 12's default clang-tidy (14) cannot read C++23's std::expected; 19 can.
tidy=${CLANG_TIDY:-$(command -v clang-tidy-19 || command -v clang-tidy)}
# gcc's own options that clang does not know are dropped rather than failing the run.
exec "$tidy" -p "$BUILD_DIR" --quiet --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-Wno-unused-command-line-argument "${files[@]}"
