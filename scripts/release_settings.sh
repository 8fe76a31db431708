#!/usr/bin/env bash
# Refuses to make a Windows installation folder or installer from a build that could never
# update: one configured without an update key or without the version list's address. DEMO=1
# allows such a build for a demonstration, and the installer's name then says so.
#
#   release_settings.sh <CMakeCache.txt of the Windows build>
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <CMakeCache.txt of the Windows build>" >&2
  exit 2
fi
key="$(sed -n 's/^LAUNCHER_UPDATE_PUBLIC_KEY:STRING=//p' "$1")"
url="$(sed -n 's/^LAUNCHER_VERSION_LIST_URL:STRING=//p' "$1")"
if [ -n "$key" ] && [ -n "$url" ]; then
  exit 0
fi
missing=()
[ -n "$key" ] || missing+=("LAUNCHER_UPDATE_PUBLIC_KEY")
[ -n "$url" ] || missing+=("LAUNCHER_VERSION_LIST_URL")
if [ "${DEMO:-}" = 1 ]; then
  echo "release settings: a demo build without ${missing[*]}: it will never update (DEMO=1)"
  exit 0
fi
echo "release settings: the Windows build has no ${missing[*]}, so what it installs could never" \
  "update. Configure it with them (cmake --preset windows -DLAUNCHER_UPDATE_PUBLIC_KEY=..." \
  "-DLAUNCHER_VERSION_LIST_URL=https://...), or give DEMO=1 for a demonstration build." >&2
exit 1
