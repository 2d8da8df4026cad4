#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Short runs of every libFuzzer target (fuzz/fuzz_*.cpp), as a smoke test: builds them with
# clang in a build folder of their own, with the whole library instrumented, then runs each
# for FUZZ_SECONDS (default 20) from its seed folder fuzz/corpus/<name>/ when there is one.
#
#   tools/fuzz-smoke.sh [BUILD_DIR]        default: build-fuzz
#
# Exit status 77 (skipped) when clang or libFuzzer is missing; 1 when a target fails to build
# or a run finds a crash, leak or hang (libFuzzer writes the input that did it into the
# build folder's artifacts/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="${JOBS:-$(nproc)}"

skip() { echo "fuzz-smoke: skipped: $*"; exit 77; }

command -v clang >/dev/null && command -v clang++ >/dev/null || skip "clang is not installed"
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/probe.cpp"
clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null \
  || skip "clang cannot link libFuzzer (libclang-rt-*-dev missing?)"

targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
[ ${#targets[@]} -gt 0 ] || skip "no fuzz targets"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DPRISMORA_FUZZ=ON -DPRISMORA_TESTS=OFF -DPRISMORA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")
  echo "fuzz-smoke: $t for ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
      "$corpus" "${seeds[@]}" >"$build/$t.log" 2>&1; then
    echo "fuzz-smoke: $t FAILED; log follows"
    tail -n 60 "$build/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
  fi
done
exit $status
