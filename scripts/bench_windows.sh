#!/usr/bin/env bash
# Runs the Windows build's idle benchmark under Wine, in a Wine prefix of its own beside the
# build, with the tests' stand-in for the desktop's opener (the launcher's first run opens the
# console). IDLE_SECONDS and QUIT_ROUNDS make it shorter.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$PWD/build/windows/bench_prefix"
cmake -DPREFIX="$prefix" -DWINE=/usr/lib/wine/wine64 -DWINESERVER=/usr/lib/wine/wineserver \
  -P cmake/wine_prefix.cmake
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" KLV_BENCH_WINEPREFIX="$prefix"
export PATH="$PWD/tests/support/stubs:$PATH" KLV_OPENER_RECORD="$PWD/build/windows/bench-opened.txt"
status=0
/usr/lib/wine/wine64 build/windows/bin/idle_bench.exe || status=$?
/usr/lib/wine/wineserver -k || true
exit "$status"
