#!/usr/bin/env bash
# Runs the open-path fuzz target for a bounded time from the seed corpus that make_fixtures.sh
# makes. Fails on any crash, leak, hang (10 s per input) or memory blow-up; the input that did it
# is kept in WORKDIR/artifacts. Usage: run_fuzz.sh FUZZER FIXTURE_DIR WORKDIR [SECONDS]
set -euo pipefail
fuzzer=$1 fixtures=$2 work=$3 seconds=${4:-180}
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$fixtures/seeds" ] || { echo "run_fuzz.sh: no seeds in $fixtures" >&2; exit 1; }
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/../sanitizers/lsan.supp:print_suppressions=0"
# The corpus grows in WORKDIR across runs; the seeds are read each time. The engine keeps what it
# learnt of files it measured, so libFuzzer may stop checking for leaks after each input; LeakSanitizer
# still checks the whole run when it ends, and a leak then fails it.
# A fixed seed, so that a failure in CI can be replayed here (VELARNOTE_FUZZ_SEED picks another).
"$fuzzer" -seed="${VELARNOTE_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$fixtures/seeds"
