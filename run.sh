#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, passing the arguments on:
#   ./run.sh                          the program
#   ./run.sh "dsk_file image.dd"      the program with a disk image opened
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=${DAVENSIL_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target davensil
exec "$BUILD/davensil" "$@"
