#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what .clang-format makes of it.
# The style is pinned to clang-format 14: other releases wrap some lines differently.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-$(command -v clang-format-14 || true)}
if [ -z "$fmt" ]; then
  echo "clang-format-14 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
mapfile -d '' files < <(find app bench lib shell standins testing \
  \( -name build -o -name node_modules \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  exec "$fmt" -i "${files[@]}"
fi
exec "$fmt" --dry-run --Werror "${files[@]}"
