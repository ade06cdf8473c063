#!/usr/bin/env bash
# Builds the program and starts it: the web interface on 127.0.0.1:8710 with the default data folder.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target orvanta
exec build/bin/orvanta "$@"
