#!/usr/bin/env bash
# Lays out an installation folder for the Linux launcher with the demo agent:
#   <dest>/launcher        a copy of the built launcher (it finds its installation folder through
#                          /proc/self/exe, which a link would send back to the build folder)
#   <dest>/node/bin/node   a link to this machine's Node.js
#   <dest>/ffmpeg/ffmpeg   a link to this machine's ffmpeg, when it has one
#   <dest>/app/            a fresh copy of demo/agent
# Usage: lay_out_run.sh <dest> [launcher]; the launcher defaults to build/host/bin/launcher.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <dest> [launcher]" >&2
  exit 2
fi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
dest="$1"
launcher="${2:-$source_dir/build/host/bin/launcher}"

if [ ! -x "$launcher" ]; then
  echo "lay_out_run: no launcher at $launcher (make host builds it)" >&2
  exit 1
fi
node="$(command -v node || true)"
if [ -z "$node" ]; then
  echo "lay_out_run: no node on PATH (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi

mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

# Copied beside and renamed: a launcher still running from the folder keeps its own file.
cp "$launcher" "$dest/launcher.new"
mv -f "$dest/launcher.new" "$dest/launcher"

# The link names the resolved program, so that a later change of PATH does not change it.
mkdir -p "$dest/node/bin"
ln -sfn "$(readlink -f "$node")" "$dest/node/bin/node"

ffmpeg="$(command -v ffmpeg || true)"
rm -rf "$dest/ffmpeg"
if [ -n "$ffmpeg" ]; then
  mkdir -p "$dest/ffmpeg"
  ln -sfn "$(readlink -f "$ffmpeg")" "$dest/ffmpeg/ffmpeg"
fi

# Only the agent's own files: a data folder left by a run by hand stays behind.
rm -rf "$dest/app"
mkdir -p "$dest/app"
cp "$source_dir/demo/agent/package.json" "$dest/app/"
cp -R "$source_dir/demo/agent/src" "$dest/app/"
