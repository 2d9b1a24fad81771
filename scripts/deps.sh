#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Vorka needs to build and test, and only those
# that are missing. When everything is already installed it only asks dpkg and
# returns at once; otherwise it runs `apt-get update` once and installs the
# missing packages, as root directly or through sudo.
#
# Usage: scripts/deps.sh            (run.sh and test.sh call it)
set -euo pipefail

# Build, test and benchmark dependencies. PulseAudio, its tools and the
# ALSA plugin that reaches it carry the real sound-path test (a null sink);
# Xvfb and xdotool the test of the window going away under the program.
# hamlib drives rigs over CAT; its utilities bring rigctld, which the rig
# tests start with the dummy rig. lintian, appstream and desktop-file-utils
# check the Debian package the package test builds.
VORKA_PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  libsndfile1-dev
  libsoxr-dev
  portaudio19-dev
  libcli11-dev
  libfftw3-dev
  nlohmann-json3-dev
  clang
  clang-format
  libclang-rt-14-dev
  pulseaudio
  pulseaudio-utils
  libasound2-plugins
  xvfb
  xdotool
  libhamlib-dev
  libhamlib-utils
  lintian
  appstream
  desktop-file-utils
)

# Packages for the Qt 6 window (qt6-qpa-plugins brings the offscreen
# platform the widget tests run on).
VORKA_QT_PACKAGES=(
  qt6-base-dev
  qt6-qpa-plugins
)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps.sh: dpkg-query not found; Vorka's set-up scripts need a Debian-based system." >&2
  echo "deps.sh: install these packages by hand: ${VORKA_PACKAGES[*]} ${VORKA_QT_PACKAGES[*]}" >&2
  exit 1
fi

missing=()
for pkg in "${VORKA_PACKAGES[@]}" "${VORKA_QT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "deps.sh: these packages are missing: ${missing[*]}" >&2
  echo "deps.sh: installing them needs root, and sudo is not available." >&2
  echo "deps.sh: run as root: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing missing packages: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
