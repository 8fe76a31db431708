#!/usr/bin/env bash
# Checks that the C and C++ sources of the launcher, the tools and the tests are as clang-format
# (Debian's, with the tree's .clang-format) writes them, so that formatting is never a review
# comment. Lists each file that differs and exits 1; FIX=1 rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: no clang-format (make bootstrap installs it)"; exit 1; }
mapfile -t files < <(git ls-files -- 'launcher/*.cpp' 'launcher/*.h' 'tools/*.cpp' 'tools/*.h' \
  'tests/*.cpp' 'tests/*.h' 'tests/*.c')
if [ "${FIX:-}" = 1 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Each file that clang-format would change, named once; the files go to a few processes at a time.
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ ${#differing[@]} -ne 0 ]; then
  echo "format: these files are not as clang-format writes them (make format rewrites them):"
  printf '  %s\n' "${differing[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as clang-format writes them"
