#!/usr/bin/env bash
# Builds the fuzz targets and fuzzes the ZIP reader for the given seconds (default 600), starting
# from the test archives. Any finding (crash, sanitizer report, leak, timeout, huge allocation)
# fails the run and is kept in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
out=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Seeds: the test archives small enough to be worth mutating; the corpus grows beside them.
rm -rf "$out/fixtures" "$out/seeds"
/usr/bin/python3 tests/zip/make_zip_fixtures.py "$out/fixtures"
mkdir -p "$out/seeds" "$out/corpus" "$out/findings"
find "$out/fixtures" -type f -size -65k -exec cp {} "$out/seeds/" \;

echo "fuzz: zip_reader_fuzz for ${seconds}s"
"$out/bin/zip_reader_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/findings/" "$out/corpus" "$out/seeds"
