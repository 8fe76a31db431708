#!/usr/bin/env bash
# Builds the fuzz targets and fuzzes each, one after the other, for the given seconds (default
# 600), starting from its seeds in tests/fuzz/seeds (the ZIP targets from the test archives) and
# the corpus it has grown in build/fuzz/corpus. Any finding (crash, sanitizer report, failed
# property, leak, timeout, huge allocation) fails the run and is kept in build/fuzz/findings;
# each target's output is in build/fuzz/logs. A summary of every target's figures ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
out=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The ZIP targets' seeds: the test archives small enough to be worth mutating.
rm -rf "$out/fixtures" "$out/seeds"
/usr/bin/python3 tests/zip/make_zip_fixtures.py "$out/fixtures"
mkdir -p "$out/seeds/zip"
find "$out/fixtures" -type f -size -65k -exec cp {} "$out/seeds/zip/" \;

# The extraction target writes below the temporary folder: one of this run's own, in memory where
# the machine has that, removed at the end also when a finding left an extraction in it.
memory=/dev/shm
[[ -d $memory && -w $memory ]] || memory="${TMPDIR:-/tmp}"
TMPDIR=$(mktemp -d "$memory/launcher-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# name, longest input, seed folder
targets=(
  "zip_reader 65536 $out/seeds/zip"
  "unzip 65536 $out/seeds/zip"
  "signed_list 8192 tests/fuzz/seeds/signed_list"
  "ed25519 1024 tests/fuzz/seeds/ed25519"
  "versions 256 tests/fuzz/seeds/versions"
  "health_answer 4096 tests/fuzz/seeds/health_answer"
  "entry_path 512 tests/fuzz/seeds/entry_path"
)

summary=()
failed=0
for target in "${targets[@]}"; do
  read -r name maxLen seeds <<<"$target"
  corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$out/logs"
  echo "fuzz: $name for ${seconds}s"
  started=$SECONDS
  status=0
  "$out/bin/${name}_fuzz" -max_total_time="$seconds" -max_len="$maxLen" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  took=$((SECONDS - started))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  figures=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  result=ok
  if ((status != 0)); then
    result="FINDING (exit $status), see $log and $findings"
    failed=1
    tail -n 40 "$log"
  fi
  summary+=("$(printf '%-14s runs %-10s %4ss  %-22s corpus %5s files  %s' "$name" "${runs:-?}" "$took" \
    "${figures:-cov: ? ft: ?}" "$(find "$corpus" -type f | wc -l)" "$result")")
done

echo "fuzz summary (${seconds}s each):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
