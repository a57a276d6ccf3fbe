#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources changed since a base revision,
# against the compile commands of a configured build.
#   scripts/tidy-changed.sh [base]     base defaults to where HEAD left main; BUILD_DIR to build/release
# The `cpp_tidy` test runs it with HEAD^1: the sources the last commit changed
# against its first parent (on main, everything a merge brought in). Where
# there is no history to compare with (a tree unpacked from an archive, a
# clone of one commit) it says so and exits 77, which the test counts as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
skip() {
  echo "cpp_tidy skipped: $1" >&2
  exit 77
}
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  skip "not a git checkout, so there is no change to look at"
fi
if [ $# -ge 1 ]; then
  base=$1
  git rev-parse -q --verify "$base^{commit}" >/dev/null || skip "no revision $base in this checkout's history"
else
  git rev-parse -q --verify "main^{commit}" >/dev/null || skip "no branch main to compare with"
  base=$(git merge-base main HEAD)
fi
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "no $BUILD_DIR/compile_commands.json: configure the build first (scripts/build.sh)" >&2
  exit 2
fi
# Debian 12's default clang-tidy (14) cannot read C++23's std::expected; Debian's 19 can.
tidy=${CLANG_TIDY:-$(command -v clang-tidy-19 || true)}
if [ -z "$tidy" ]; then
  echo "clang-tidy-19 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
# Only the sources this build compiles: a file of a part that is not configured has no command to run with.
files=()
while IFS= read -r f; do
  if grep -qF "\"file\": \"$PWD/$f\"" "$BUILD_DIR/compile_commands.json"; then files+=("$f"); fi
done < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "no changed C++ sources since $(git rev-parse --short "$base")"
  exit 0
fi
echo "clang-tidy on ${#files[@]} C++ sources changed since $(git rev-parse --short "$base")"
# gcc's own options that clang does not know are dropped rather than failing the run.
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "${TIDY_JOBS:-2}" "$tidy" -p "$BUILD_DIR" --quiet \
  --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-unused-command-line-argument
