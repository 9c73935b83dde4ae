#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time, each from a
# copy of its committed seeds, and prints one row per target: executions,
# speed, coverage (edges), features, corpus size and peak memory. Exits
# non-zero when any target finds a failing input; the input is kept in the
# output folder as <target>-crash-… for a regression case.
#
# Usage: campaign.sh <fuzz build dir> <seconds per target> [jobs] [output dir]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: campaign.sh <fuzz build dir> <seconds per target> [jobs] [output dir]" >&2
  exit 2
fi
build="$(realpath "$1")"
seconds=$2
jobs=${3:-1}
seeds_root="$(cd "$(dirname "$0")" && pwd)/corpus"
out="${4:-$(mktemp -d)}"
mkdir -p "$out"

shopt -s nullglob
targets=("$build"/tests/fuzz/fuzz_*)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "campaign: no fuzz targets in $build/tests/fuzz" >&2
  exit 2
fi

run_one() {  # run_one <target>: fuzzes into $out/<name>/ and logs to $out/<name>.log
  local target=$1 name
  name=$(basename "$target")
  rm -rf "${out:?}/$name"
  mkdir -p "$out/$name"
  local seeds="$seeds_root/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$out/$name/"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$out/$name" >"$out/$name.log" 2>&1 || true
}
export -f run_one
export out seconds seeds_root
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

printf '%-22s %12s %10s %7s %7s %7s %8s  %s\n' target executions exec/s cov ft corpus rss_mb result
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  log="$out/$name.log"
  final_stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  # The last status line carries the final coverage: "#N ... cov: C ft: F corp: U/S ...".
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$status")
  result=ok
  artifacts=("$out/$name-"*)
  if [ "${#artifacts[@]}" -ne 0 ]; then
    result="FOUND ${artifacts[*]}"
    failed=1
  elif [ -z "$(final_stat number_of_executed_units)" ]; then
    result="no final stats, see $log"
    failed=1
  fi
  printf '%-22s %12s %10s %7s %7s %7s %8s  %s\n' "$name" "$(final_stat number_of_executed_units)" \
    "$(final_stat average_exec_per_sec)" "${cov:--}" "${ft:--}" "${corp:--}" "$(final_stat peak_rss_mb)" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    compgen -G "$out/$name-*" >/dev/null && tail -n 30 "$out/$name.log"
  done
  exit 1
fi
