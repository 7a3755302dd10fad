#!/usr/bin/env bash
# Runs the record fuzzer for a bounded time: scripts/fuzz.sh [SECONDS] [JOBS]
# over the seeds (the example records) and a corpus kept in build/fuzz/corpus.
# Fails when the fuzzer reports a crash, a leak, a timeout or running out of
# memory; the input that did it is left in build/fuzz/ as crash-*, leak-*,
# timeout-* or oom-*.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-1}
build=build/fuzz
fuzzer=$build/fuzz/render_record_fuzzer
mkdir -p "$build/corpus"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
      -artifact_prefix="$build/")
if [ "$jobs" -gt 1 ]; then args+=(-fork="$jobs"); fi
"$fuzzer" "${args[@]}" "$build/corpus" "$build/fuzz/seeds" 2>&1 | grep -v '^#[0-9]*	\(NEW\|REDUCE\|pulse\)' || status=${PIPESTATUS[0]}
exit "${status:-0}"
