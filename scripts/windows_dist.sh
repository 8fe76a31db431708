#!/usr/bin/env bash
# Lays out the Windows installation folder: launcher.exe, node\node.exe, ffmpeg\ffmpeg.exe (with
# the DLLs beside it, for a shared ffmpeg build) and app\, the agent version it brings.
#
#   windows_dist.sh --launcher <launcher.exe> --node <folder with node.exe>
#                   --ffmpeg <folder with ffmpeg.exe, or the exe> --app <app folder> --out <folder>
#
# Every input is checked first; each one missing is named on a line of its own and nothing is
# made. The folder is laid out beside its final place and renamed into it only when complete, so
# that a failed run never leaves a folder that looks like an installation.
set -euo pipefail

usage() {
  echo "usage: $0 --launcher <launcher.exe> --node <folder> --ffmpeg <folder or exe>" \
    "--app <folder> --out <folder>" >&2
  exit 2
}

launcher="" node="" ffmpeg="" app="" out=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --launcher) launcher="$2" ;;
    --node) node="$2" ;;
    --ffmpeg) ffmpeg="$2" ;;
    --app) app="$2" ;;
    --out) out="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$out" ] || usage

problems=()

if [ -z "$launcher" ] || [ ! -f "$launcher" ]; then
  problems+=("launcher.exe missing: ${launcher:-no path given} (build it with make windows)")
fi

if [ -z "$node" ]; then
  problems+=("node.exe missing: no folder given (WINDOWS_NODE=<folder with the Windows build of Node.js>)")
elif [ ! -f "$node/node.exe" ]; then
  problems+=("node.exe missing: not found in $node (WINDOWS_NODE=<folder with the Windows build of Node.js>)")
fi

# The ffmpeg build is given as its folder or as the executable itself.
ffmpeg_exe=""
if [ -z "$ffmpeg" ]; then
  problems+=("ffmpeg.exe missing: no folder given (WINDOWS_FFMPEG=<folder with ffmpeg.exe, or the exe>)")
elif [ -f "$ffmpeg" ] && [ "$(basename "$ffmpeg" | tr '[:upper:]' '[:lower:]')" = "ffmpeg.exe" ]; then
  ffmpeg_exe="$ffmpeg"
elif [ -f "$ffmpeg/ffmpeg.exe" ]; then
  ffmpeg_exe="$ffmpeg/ffmpeg.exe"
else
  problems+=("ffmpeg.exe missing: not found at $ffmpeg (WINDOWS_FFMPEG=<folder with ffmpeg.exe, or the exe>)")
fi

# The launcher starts an app folder only when package.json holds a text version and
# src/server.js exists; an installation without one would never start its agent.
package_version() {
  python3 - "$1" <<'EOF'
import json, sys
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        version = json.load(f).get("version")
except (OSError, ValueError, AttributeError):
    sys.exit(1)
sys.exit(0 if isinstance(version, str) and version != "" else 1)
EOF
}
if [ -z "$app" ] || [ ! -d "$app" ]; then
  problems+=("app folder missing: ${app:-no folder given} (APP=<agent app folder>)")
else
  if [ ! -f "$app/package.json" ]; then
    problems+=("app package.json missing: $app/package.json")
  elif ! package_version "$app/package.json"; then
    problems+=("app version missing: $app/package.json holds no non-empty text member \"version\"")
  fi
  if [ ! -f "$app/src/server.js" ]; then
    problems+=("app src/server.js missing: $app/src/server.js")
  fi
fi

if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do echo "windows-dist: $p" >&2; done
  exit 1
fi

parent="$(dirname "$out")"
mkdir -p "$parent"
staging="$(mktemp -d "$parent/.dist.XXXXXX")"
trap 'rm -rf "$staging"' EXIT

cp "$launcher" "$staging/launcher.exe"
mkdir "$staging/node" "$staging/ffmpeg"
cp "$node/node.exe" "$staging/node/node.exe"
cp "$ffmpeg_exe" "$staging/ffmpeg/ffmpeg.exe"
find "$(dirname "$ffmpeg_exe")" -maxdepth 1 -type f -iname '*.dll' -exec cp {} "$staging/ffmpeg/" \;
cp -R "$app/." "$staging/app"
chmod 755 "$staging"

# A folder from an earlier run is moved aside first: a folder cannot be renamed over another.
if [ -e "$out" ]; then
  old="$(mktemp -d "$parent/.dist-old.XXXXXX")"
  mv "$out" "$old/"
  trap 'rm -rf "$staging" "$old"' EXIT
fi
mv "$staging" "$out"
echo "windows-dist: laid out $out"
