#!/usr/bin/env bash
# Runs each fuzz target for FUZZ_SECONDS (default 60), seeded from the
# real-world corpus (copied: the originals are never touched), the builder's
# crafted headers and the inputs kept in fuzz/regressions/<target>/.
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${CORVANE_CORPUS_DIR:-$(cd "$here/../.." && pwd)/shared/corpus}
seconds=${FUZZ_SECONDS:-60}
work="$build/fuzz-corpus"
for target in walk_fuzz merge_fuzz marker_fuzz; do
  mkdir -p "$work/$target" "$build/fuzz-crashes"
  [ -d "$corpus" ] && cp -n "$corpus"/*.wav "$work/$target/" 2>/dev/null || true
  cp -n "$here/regressions/$target"/* "$work/$target/" 2>/dev/null || true
  "$build/fuzz/make_seeds" "$work/$target" "${target%_fuzz}"
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-crashes/$target-" -print_final_stats=1 "$work/$target" 2>&1 |
    grep -E '^(Done|INFO: Seed|==|SUMMARY|stat::number_of_executed_units|stat::average_exec_per_sec)|DONE|property broken|stray file|ERROR|crash-|leak-|timeout-' || true
  echo "corpus: $(ls "$work/$target" | wc -l) files"
  if ls "$build/fuzz-crashes/$target-"* >/dev/null 2>&1; then
    echo "$target found a failing input; once fixed, keep it in fuzz/regressions/$target/:"
    ls "$build/fuzz-crashes/$target-"*
    exit 1
  fi
done
