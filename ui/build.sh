#!/usr/bin/env bash
# Builds the interface into the given folder: installs the packages of package-lock.json when they changed,
# checks the types, and runs the production build. A second argument "gallery" adds the widget gallery page
# (/gallery.html), for development builds only. Several build folders may run this at once; they take
# turns, since they share node_modules.
set -euo pipefail
out=$1
mode=${2:-production}
cd "$(dirname "$0")"
exec 9>.npm-lock
flock 9
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # The browser tests use the machine's Chromium: no package may fetch a browser of its own.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-fund --no-audit
fi
npx --no-install vue-tsc --noEmit
npx --no-install vite build --mode "$mode" --logLevel warn --outDir "$out" --emptyOutDir
