#!/usr/bin/env bash
# Installs, from Debian's packages, what the builds and their tests need (g++'s sanitizer
# runtimes for the asan and tsan builds among them), and what make run needs: Node.js for the
# demo agent (unless the machine has a node already, from wherever it came), Chromium for the
# console's browser test, Xvfb for the Windows tray's desktop test and clang-format for the
# format check. Does nothing when everything is already there. The Windows build also builds
# libgcrypt from its source (make, patch), which CMake downloads from Debian's archive.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config patch
  libasan8 libubsan1 libtsan2
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  libgcrypt20-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libsystemd-dev
  libgpg-error-mingw-w64-dev libz-mingw-w64-dev
  googletest dbus-daemon
  wine64 nsis osslsigncode xvfb
  python3 openssl zip unzip ca-certificates util-linux mount curl
  clang-19 libclang-rt-19-dev clang-format
  chromium
)
# A node from elsewhere (another packaging, a version manager) serves as well as Debian's.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
