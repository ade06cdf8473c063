#!/usr/bin/env bash
# Builds and runs every test. "--sanitizers" builds apart with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the same tests there. "--hilos" builds apart with
# ThreadSanitizer and runs the generator's tests that share data between threads.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/dependencias.sh
if [ "${1:-}" = "--hilos" ]; then
  dir=build-tsan
  tsan=-fsanitize=thread
  cmake -S . -B "$dir" -G Ninja -DORVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$tsan" \
    "-DCMAKE_EXE_LINKER_FLAGS=$tsan" "-DCMAKE_SHARED_LINKER_FLAGS=$tsan"
  cmake --build "$dir" --target orvanta_generator_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$dir/bin/orvanta_generator_tests" \
    --gtest_filter='Dorado*:Puntuadores*:HilosDeLaCorrida*:Mascaras.*'
  exit
fi
# The page's test tools at the versions of the lock file (no browser is downloaded: the tests
# drive Debian's chromium).
npm ci --no-audit --no-fund
if [ "${1:-}" = "--sanitizers" ]; then
  dir=build-san
  opciones=(-DORVANTA_SANITIZERS=ON -DORVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  opciones=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S . -B "$dir" -G Ninja "${opciones[@]}"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
