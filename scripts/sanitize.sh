#!/bin/bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them; then builds the fuzz targets of the readers of untrusted
# input (captured kernel logs, settings files) and of the property of the
# capture reader's repeats with clang's libFuzzer and runs each for
# NFTEST_FUZZ_SECONDS (30) from its seeds in tests/fuzz/.
# Without clang or its fuzzer runtime the fuzzing is skipped, with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${NFTEST_JOBS:-$(nproc)}  # a shared machine sets fewer

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNFTEST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs" --target nftest_unit_tests
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit

seconds=${NFTEST_FUZZ_SECONDS:-30}
clangxx=$(command -v clang++ || true)
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if [ -z "$clangxx" ]; then
  echo "fuzzing skipped: no clang++ (Debian's clang; scripts/install-deps.sh test installs it)"
  exit 0
fi
if ! "$clangxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/err"; then
  echo "fuzzing skipped: $clangxx cannot link a fuzzer (Debian's libclang-rt-14-dev): $(head -n 3 "$probe/err")"
  exit 0
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNFTEST_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target console_capture_fuzz console_repeats_fuzz run_log_fuzz
# console_repeats: its inputs choose among the boards' captures (tests/e2e/captures).
for target in console_capture:console console_repeats:repeats run_log:run_log; do
  fuzzer=${target%%:*} seeds=tests/fuzz/${target#*:}
  dict=()
  [ ! -f "$seeds.dict" ] || dict=(-dict="$seeds.dict")
  # New inputs go to a scratch corpus; the committed seeds are only read.
  corpus=$probe/$fuzzer
  mkdir -p "$corpus"
  echo "fuzzing $fuzzer for $seconds s from $seeds"
  status=0
  build-fuzz/${fuzzer}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    "${dict[@]}" -artifact_prefix="build-fuzz/$fuzzer-" -print_final_stats=1 "$corpus" "$seeds" \
    >"$probe/$fuzzer.log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$probe/$fuzzer.log" || true
  if [ "$status" != 0 ]; then
    tail -n 40 "$probe/$fuzzer.log"
    echo "$fuzzer: status $status; the failing input is in build-fuzz/$fuzzer-*"
    exit 1
  fi
done
