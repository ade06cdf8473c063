#!/usr/bin/env bash
# Builds and runs every test. "--sanitizers" builds apart with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the same tests there (the browser walks over the test host
# run in the plain build only; the real program's walk runs in both). "--hilos" builds apart with
# ThreadSanitizer and runs the test groups whose code shares data between threads. "--compilar"
# after either (or alone) builds without running the tests.
set -euo pipefail
cd "$(dirname "$0")"
modo=${1:-}
[ "$modo" != --compilar ] || modo=
compilar_solo=
for a in "$@"; do [ "$a" != --compilar ] || compilar_solo=1; done
bash scripts/dependencias.sh
# The page's bundler, linter and test tools at the versions of the lock file (no browser is
# downloaded: the tests drive Debian's chromium). Every build needs the bundler for the page.
# Installed again only when the lock file changed, so a build running beside keeps its tools.
if [ ! -x node_modules/.bin/esbuild ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
if [ "$modo" = "--hilos" ]; then
  dir=build-tsan
  tsan=-fsanitize=thread
  # Each test program with the groups it runs ('*': all of them): generation workers and the
  # caches they share, the server's request threads and shared parses, task hosts, the
  # download workers and the local test servers, the fake broker terminal, and the program
  # itself serving the page (its signal, background and request threads).
  grupos=(
    "common:Archivos.*:Proceso.*:Obreros.*:Cosecha.*"
    "paths:*"
    "tasks:*"
    "engine:Escaneo.*"
    "generator:Dorado*:Puntuadores*:Escribano.*:HilosDeLaCorrida*:Mascaras.*:Compartidas.*:LabGen*:DetalleBanco.*"
    "download:*"
    "import:Referencia.*"
    "broker:*"
    "server:*"
    "app:*"
  )
  objetivos=()
  for g in "${grupos[@]}"; do objetivos+=("orvanta_${g%%:*}_tests"); done
  cmake -S . -B "$dir" -G Ninja -DORVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$tsan" \
    "-DCMAKE_EXE_LINKER_FLAGS=$tsan" "-DCMAKE_SHARED_LINKER_FLAGS=$tsan"
  cmake --build "$dir" --target "${objetivos[@]}"
  [ -z "$compilar_solo" ] || exit 0
  # Child processes (the program started by a test) inherit these options. The libraries we
  # depend on are built without the sanitizer: what they copy and compare through the C library
  # is not checked, as their own code is not (their guarded statics and atomics are invisible to
  # it, so such copies look unguarded); our code stays checked, and their locks and socket
  # hand-offs still order it.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
  for g in "${grupos[@]}"; do
    "$dir/bin/orvanta_${g%%:*}_tests" "--gtest_filter=${g#*:}"
  done
  exit
fi
if [ "$modo" = "--sanitizers" ]; then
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
[ -z "$compilar_solo" ] || exit 0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
