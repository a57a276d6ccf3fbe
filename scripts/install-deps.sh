#!/usr/bin/env bash
# Installs everything the launcher needs to build, run and test on Debian 12.
# Used by both commands of the README and by CI.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  nlohmann-json3-dev libtomlplusplus-dev libcurl4-openssl-dev ca-certificates
  libssl-dev libsodium-dev libzip-dev zlib1g-dev libdeflate-dev liblz4-dev libbrotli-dev
  libpng-dev libspng-dev libre2-dev libmagic-dev libtbb-dev libfmt-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev minisign
  clang-tidy-19  # scripts/tidy-changed.sh
  clang-format-14  # scripts/check-format.sh: the layout is pinned to this release
  xvfb xauth dbus-x11 dbus-daemon x11-utils xdotool xdg-utils desktop-file-utils curl hyperfine
  chromium chromium-driver
  webkit2gtk-driver  # WebKitWebDriver, which drives the launcher's own window in the real-window tests
  fonts-noto-cjk  # Chinese, Japanese and Korean text in the window and in Chromium
  default-jdk-headless
)

missing=()
# The machine may carry its own Node.js; Debian's is only needed where there is none.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
