#!/usr/bin/env bash
# Builds the fuzz targets and fuzzes each for the given seconds (default 600), as many side by
# side as there are processors, starting from its seeds in tests/fuzz/seeds (the ZIP targets from
# the test archives) and the corpus it has grown in build/fuzz/corpus. Any finding (crash,
# sanitizer report, failed property, leak, timeout, huge allocation) fails the run and is kept in
# build/fuzz/findings; each target's output is in build/fuzz/logs. A summary of every target's
# figures ends the run.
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
  "http_answer 4096 tests/fuzz/seeds/http_answer"
  "entry_path 512 tests/fuzz/seeds/entry_path"
  "archive_index 8192 tests/fuzz/seeds/archive_index"
)

# Fuzzes one target and writes its line of the summary beside its log; exits non-zero on a finding.
fuzz_target() {
  local name=$1 maxLen=$2 seeds=$3
  local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
  mkdir -p "$corpus" "$findings"
  local started=$SECONDS status=0
  "$out/bin/${name}_fuzz" -max_total_time="$seconds" -max_len="$maxLen" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  local took=$((SECONDS - started)) runs figures result=ok
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  figures=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if ((status != 0)); then
    result="FINDING (exit $status), see $log and $findings"
    tail -n 40 "$log"
  fi
  printf '%-14s runs %-10s %4ss  %-22s corpus %5s files  %s\n' "$name" "${runs:-?}" "$took" \
    "${figures:-cov: ? ft: ?}" "$(find "$corpus" -type f | wc -l)" "$result" >"$out/logs/$name.summary"
  return "$status"
}

# Each fuzzer runs on one processor: as many run side by side as the machine has processors,
# unless FUZZ_JOBS says otherwise.
jobs="${FUZZ_JOBS:-$(nproc)}"
mkdir -p "$out/logs"
failed=0
running=0
for target in "${targets[@]}"; do
  read -r name maxLen seeds <<<"$target"
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "fuzz: $name for ${seconds}s"
  rm -f "$out/logs/$name.summary"
  fuzz_target "$name" "$maxLen" "$seeds" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done

echo "fuzz summary (${seconds}s each, $jobs at a time):"
for target in "${targets[@]}"; do
  read -r name _ <<<"$target"
  printf '  %s' "$(cat "$out/logs/$name.summary" 2>/dev/null || echo "$name: no summary")"
  echo
done
exit "$failed"
